#include "module/conversions.hpp"

#include <algorithm>
#include <memory>

#include "module/binding_messages.hpp"
#include "module/ref.hpp"

namespace quillet::module {
namespace {

// A length is only a hint for the capacity; a lying __len__ must not make us
// reserve more than a modest amount up front.
constexpr Py_ssize_t kMaxCapacityHint = 1 << 16;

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

bool view_text(PyObject* object, std::string_view& out) {
    // The encoder checks the type itself; ours is only asked on failure.
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (!utf8) {
        if (!PyUnicode_Check(object)) {
            PyErr_Clear();
            raise_wrong_type(object, "str");
        }
        return false;
    }
    out = {utf8, static_cast<std::size_t>(size)};
    return true;
}

bool view_bytes(PyObject* object, std::span<const std::byte>& out) {
    char* data;
    Py_ssize_t size;
    if (PyBytes_AsStringAndSize(object, &data, &size) != 0) {
        PyErr_Clear();
        raise_wrong_type(object, "bytes");
        return false;
    }
    out = {reinterpret_cast<const std::byte*>(data), static_cast<std::size_t>(size)};
    return true;
}

namespace {

// Views the `size` items of an exact list or tuple, read by index, holding
// each when asked. Runs no Python code.
template <PyObject* (*get_item)(PyObject*, Py_ssize_t), bool holding>
bool view_indexed(PyObject* sequence, Py_ssize_t size, TextViews& out) {
    auto n = static_cast<std::size_t>(size);
    std::string_view* views = out.views().reserve(n);
    PyObject** held = holding ? out.held().reserve(n) : nullptr;
    std::size_t done = 0;
    for (; done < n; ++done) {
        PyObject* item = get_item(sequence, static_cast<Py_ssize_t>(done));
        std::string_view text;
        if (!view_text(item, text)) break;
        std::construct_at(views + done, text);
        if constexpr (holding) {
            Py_INCREF(item);
            held[done] = item;
        }
    }
    out.views().grow_by(done);
    if (holding) out.held().grow_by(done);
    return done == n;
}

}  // namespace

bool view_texts(PyObject* object, TextViews& out, bool hold_items) {
    // Exact lists and tuples are read by index: viewing an item runs no
    // Python code, so they cannot change meanwhile. A tuple never drops its
    // items; a list can once Python code runs or the lock is released.
    if (PyList_CheckExact(object))
        return hold_items ? view_indexed<PyList_GetItem, true>(object, PyList_Size(object), out)
                          : view_indexed<PyList_GetItem, false>(object, PyList_Size(object), out);
    if (PyTuple_CheckExact(object)) return view_indexed<PyTuple_GetItem, false>(object, PyTuple_Size(object), out);
    if (PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be taken as a list of strings");
        return false;
    }
    if (!PySequence_Check(object)) {
        raise_wrong_type(object, "Sequence");
        return false;
    }
    // Anything else goes through the iterator protocol. Its items may be new
    // objects that nobody else holds, so each one is held.
    Py_ssize_t hint = PySequence_Size(object);
    if (hint < 0) {
        PyErr_Clear();
        hint = 0;
    }
    auto capacity = static_cast<std::size_t>(std::min(hint, kMaxCapacityHint));
    out.views().reserve(capacity);
    out.held().reserve(capacity);
    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return false;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        std::string_view text;
        if (!view_text(item.get(), text)) return false;
        out.views().push_back(text);
        out.held().push_back(item.get());
        item.release();
    }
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

}  // namespace quillet::module
