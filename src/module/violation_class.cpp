// The PermissionViolation class: one refused item of a budget check, made
// only by the module, never by Python code.
#include <new>

#include "module/classes.hpp"
#include "module/error_mapping.hpp"

namespace quillet::module {
namespace {

struct ViolationObject {
    PyObject_HEAD
    PermissionViolation record;
};

ViolationObject* as_object(PyObject* self) { return reinterpret_cast<ViolationObject*>(self); }

void destroy(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    as_object(self)->record.~PermissionViolation();
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    Py_DECREF(type);
}

PyObject* get_skill_name(PyObject* self, void*) { return text_to_python(as_object(self)->record.skill_name); }
PyObject* get_violation_type(PyObject* self, void*) { return text_to_python(as_object(self)->record.violation_type); }
PyObject* get_requested(PyObject* self, void*) { return text_to_python(as_object(self)->record.requested); }

PyGetSetDef kGetters[] = {
    {"skill_name", get_skill_name, nullptr, nullptr, nullptr},
    {"violation_type", get_violation_type, nullptr, nullptr, nullptr},
    {"requested", get_requested, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy)},
    {Py_tp_getset, kGetters},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

// Without a constructor of its own, calling the class raises
// "cannot create 'builtins.PermissionViolation' instances".
PyType_Spec kSpec{"builtins.PermissionViolation", sizeof(ViolationObject), 0,
                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};

PyObject* the_class = nullptr;

}  // namespace

PyObject* violation_class() {
    if (!the_class) the_class = PyType_FromSpec(&kSpec);
    return the_class;
}

PyObject* new_violation(PermissionViolation&& record) {
    auto* type = reinterpret_cast<PyTypeObject*>(violation_class());
    if (!type) return raise_null_object();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (!self) return raise_null_object();
    new (&as_object(self)->record) PermissionViolation(std::move(record));
    return self;
}

}  // namespace quillet::module
