#include "module/conversions.hpp"

#include <algorithm>

#include "module/binding_messages.hpp"
#include "module/classes.hpp"
#include "module/error_mapping.hpp"
#include "module/ref.hpp"

namespace quillet::module {
namespace {

// A length is only a hint for the capacity; a lying __len__ must not make us
// reserve more than a modest amount up front.
constexpr Py_ssize_t kMaxCapacityHint = 1 << 16;

bool view_item(PyObject* item, TextViews& out) {
    if (!PyUnicode_Check(item)) {
        raise_wrong_type(item, "str");
        return false;
    }
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(item, &size);
    if (!utf8) return false;
    out.push_back(item, {utf8, static_cast<std::size_t>(size)});
    return true;
}

bool has_name(PyObject* type, const char* attribute, std::initializer_list<const char*> names) {
    Ref value = Ref::steal(PyObject_GetAttrString(type, attribute));
    if (!value || !PyUnicode_Check(value.get())) {
        PyErr_Clear();
        return false;
    }
    for (const char* name : names)
        if (PyUnicode_CompareWithASCIIString(value.get(), name) == 0) return true;
    return false;
}

// numpy's boolean scalars, recognised by their type's names so that numpy
// need not be imported.
bool is_numpy_bool(PyObject* object) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    return has_name(type, "__module__", {"numpy"}) && has_name(type, "__name__", {"bool_", "bool"});
}

}  // namespace

bool convert_text(PyObject* object, std::string_view& out) {
    if (!PyUnicode_Check(object)) {
        raise_wrong_type(object, "str");
        return false;
    }
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (!utf8) return false;
    out = {utf8, static_cast<std::size_t>(size)};
    return true;
}

bool convert_bytes(PyObject* object, std::span<const std::byte>& out) {
    if (!PyBytes_Check(object)) {
        raise_wrong_type(object, "bytes");
        return false;
    }
    out = {reinterpret_cast<const std::byte*>(PyBytes_AsString(object)), static_cast<std::size_t>(PyBytes_Size(object))};
    return true;
}

bool convert_text_list(PyObject* object, TextViews& out) {
    if (PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be taken as a list of strings");
        return false;
    }
    if (!PySequence_Check(object)) {
        raise_wrong_type(object, "Sequence");
        return false;
    }
    // Exact lists and tuples are read by index: encoding an item runs no
    // Python code, so they cannot change meanwhile. Anything else goes
    // through the iterator protocol.
    if (PyTuple_CheckExact(object) || PyList_CheckExact(object)) {
        bool is_tuple = PyTuple_CheckExact(object);
        Py_ssize_t size = is_tuple ? PyTuple_Size(object) : PyList_Size(object);
        out.reserve(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i)
            if (!view_item(is_tuple ? PyTuple_GetItem(object, i) : PyList_GetItem(object, i), out)) return false;
        return true;
    }
    Py_ssize_t hint = PySequence_Size(object);
    if (hint < 0) {
        PyErr_Clear();
        hint = 0;
    }
    out.reserve(static_cast<std::size_t>(std::min(hint, kMaxCapacityHint)));
    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return false;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get())))
        if (!view_item(item.get(), out)) return false;
    return !PyErr_Occurred();
}

bool convert_flag(PyObject* object, bool& out) {
    if (PyBool_Check(object)) {
        out = object == Py_True;
        return true;
    }
    if (!is_numpy_bool(object)) {
        raise_wrong_type(object, "bool");
        return false;
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    Ref method = Ref::steal(PyObject_GetAttrString(type, "__bool__"));
    if (!method) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "object of type '%S' does not define a '__bool__' conversion", type);
        return false;
    }
    Ref result = Ref::steal(PyObject_CallFunctionObjArgs(method.get(), object, nullptr));
    if (!result) return false;
    if (!PyBool_Check(result.get())) {
        raise_wrong_type(result.get(), "bool");
        return false;
    }
    out = result.get() == Py_True;
    return true;
}

PyObject* text_to_python(std::string_view text) {
    PyObject* result = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    return result ? result : raise_null_object();
}

PyObject* texts_to_python(const TextList& texts) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) return raise_null_object();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PyObject* item = text_to_python(texts[i]);
        if (!item) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

}  // namespace quillet::module
