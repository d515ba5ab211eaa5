// The PermissionViolation class: one refused item of a budget check, made
// only by the module, never by Python code.
#include "module/classes.hpp"
#include "module/error_mapping.hpp"
#include "module/native_object.hpp"
#include "module/results.hpp"

namespace quillet::module {
namespace {

const PermissionViolation& violation(PyObject* self) { return record_of<PermissionViolation>(self); }

PyObject* get_skill_name(PyObject* self, void*) { return text_to_python(violation(self).skill_name); }
PyObject* get_violation_type(PyObject* self, void*) { return text_to_python(violation(self).violation_type); }
PyObject* get_requested(PyObject* self, void*) { return text_to_python(violation(self).requested); }

PyGetSetDef kGetters[] = {
    {"skill_name", get_skill_name, nullptr, nullptr, nullptr},
    {"violation_type", get_violation_type, nullptr, nullptr, nullptr},
    {"requested", get_requested, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<PermissionViolation>)},
    {Py_tp_getset, kGetters},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

// Without a constructor of its own, calling the class raises
// "cannot create 'builtins.PermissionViolation' instances".
PyType_Spec kSpec{"builtins.PermissionViolation", sizeof(NativeObject<PermissionViolation>), 0,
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
    PyObject* self = make_native(type, std::move(record));
    return self ? self : raise_null_object();
}

}  // namespace quillet::module
