/*
 * Builds the TypeError texts for binding and conversion failures, in the wording the interpreter
 * uses for Python functions. The raise_ functions set the pending error and return nothing, so
 * callers report failure right after. wrap_conversion_error instead rewrites an error that a
 * converter already raised.
 */
#include "module/binding_messages.hpp"

#include <string>

#include "module/ref.hpp"

namespace quillet::module {

void raise_too_many_positional(const Descriptor& d, std::size_t given) {
    std::string n = std::to_string(d.params.size());
    // With 2 of 3 parameters required this reads "from 2 to 3"; when every parameter is required
    // only the count is shown.
    std::string range = d.required == d.params.size() ? n : "from " + std::to_string(d.required) + " to " + n;
    std::string message = std::string(d.name) + "() takes " + range + " positional arguments but " +
                          std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    PyErr_SetString(PyExc_TypeError, message.c_str());
}

void raise_unexpected_keyword(const Descriptor& d, PyObject* key) {
    // The key may not be UTF-8 encodable; %S formats it through str().
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", d.name, key);
}

void raise_multiple_values(const Descriptor& d, const char* param) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", d.name, param);
}

void raise_missing(const Descriptor& d, PyObject* const* slots) {
    std::string names[kMaxParams];
    std::size_t count = 0;
    // Collects the quoted names of required parameters whose slot is still null, in parameter
    // order.
    for (std::size_t i = 0; i < d.required; ++i)
        if (!slots[i]) names[count++] = std::string("'") + d.params[i] + "'";
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        // Joins the names as an English list: two names take " and ", three or more take commas
        // with ", and " before the last, as in 'a', 'b', and 'c'.
        if (i > 0) list += count == 2 ? " and " : (i + 1 == count ? ", and " : ", ");
        list += names[i];
    }
    std::string message = std::string(d.name) + "() missing " + std::to_string(count) +
                          " required positional " + (count == 1 ? "argument" : "arguments") + ": " + list;
    PyErr_SetString(PyExc_TypeError, message.c_str());
}

void raise_wrong_type(PyObject* object, const char* target) {
    if (object == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", target);
        return;
    }
    // The qualified name is a new reference; if it cannot be made, that error is cleared so that
    // the TypeError below replaces it.
    Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "'<failed to extract type name>' object is not an instance of '%s'", target);
        return;
    }
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), target);
}

void wrap_conversion_error(const char* param) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // Only a TypeError gets the parameter's name; any other pending exception, such as
    // MemoryError, is restored unchanged.
    if (type != PyExc_TypeError) {
        PyErr_Restore(type, value, traceback);
        return;
    }
    // Normalizing makes value an exception instance, so its str() and cause can be read. The Refs
    // then own the fetched references. If a later step fails, that step's own error stays pending
    // instead.
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref owned_type = Ref::steal(type), owned_value = Ref::steal(value), owned_traceback = Ref::steal(traceback);
    Ref text = Ref::steal(PyObject_Str(owned_value.get()));
    if (!text) return;
    Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", param, text.get()));
    if (!message) return;
    Ref wrapped = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
    if (!wrapped) return;
    // PyException_GetCause returns a new reference and PyException_SetCause steals one, so the
    // cause passes to the new exception with no extra count.
    if (PyObject* cause = PyException_GetCause(owned_value.get())) PyException_SetCause(wrapped.get(), cause);
    PyErr_SetObject(PyExc_TypeError, wrapped.get());
}

}  // namespace quillet::module
