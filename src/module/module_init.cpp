// Module initialisation: the init function only hands the definition to the
// interpreter; one execution step registers the two classes and the nine
// functions, in that order, each also appended to __all__.
#include <Python.h>

#include "module/classes.hpp"
#include "module/error_mapping.hpp"
#include "module/function_table.hpp"
#include "module/ref.hpp"
#include "platform/host_services.hpp"

namespace quillet::module {
namespace {

// The module's dictionary is looked up for `__all__`, and an empty list is made and stored there
// when it is missing. `all` stays valid after `created` is dropped at the end of the block,
// because the dictionary holds its own reference. An existing `__all__` that is not a list makes
// PyList_Append fail, so false is returned with the error set.
bool append_to_all(PyObject* module, const char* name) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
    if (!all) {
        Ref created = Ref::steal(PyList_New(0));
        if (!created || PyDict_SetItemString(dict, "__all__", created.get()) != 0) return false;
        all = created.get();
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    return text && PyList_Append(all, text.get()) == 0;
}

// A null value means making it already failed, so false is returned with that error still set.
// PyModule_AddObjectRef takes its own reference, so the caller still drops its own.
bool add_public(PyObject* module, const char* name, PyObject* value) {
    return value && PyModule_AddObjectRef(module, name, value) == 0 && append_to_all(module, name);
}

// Steps run in a fixed order, and the first failure returns -1 with the Python error set. The two
// classes come first, then each function in table order. Each function gets the module as its self
// and the module's name as its `__module__`.
int execute(PyObject* module) noexcept {
    platform::prepare_host_services();
    if (!ensure_internal_failure_class()) return -1;
    if (!add_public(module, "Permissions", permissions_class())) return -1;
    if (!add_public(module, "PermissionViolation", violation_class())) return -1;
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return -1;
    for (PyMethodDef& definition : function_definitions()) {
        Ref function = Ref::steal(PyCFunction_NewEx(&definition, module, module_name.get()));
        if (!add_public(module, definition.ml_name, function.get())) return -1;
    }
    return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute)},
    {0, nullptr},
};

// The definition has no method table and no per-module state (size 0). Functions are added by the
// execution slot instead.
PyModuleDef kDefinition = {
    PyModuleDef_HEAD_INIT, "quillet_core", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace quillet::module

PyMODINIT_FUNC PyInit_quillet_core() { return PyModuleDef_Init(&quillet::module::kDefinition); }
