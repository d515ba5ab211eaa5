/*
 * Builds new Python objects from native results. The list builders first make a list of the exact
 * size and then fill it item by item. On any failure the partly filled list is dropped through its
 * Ref, and null is returned with the error set.
 */
#include "module/results.hpp"

#include <cstddef>
#include <utility>

#include "module/classes.hpp"
#include "module/ref.hpp"

namespace quillet::module {

PyObject* text_to_python(std::string_view text) {
    PyObject* result = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    return result ? result : raise_null_object();
}

namespace {

// This works for any container that has size() and indexing.
template <typename Texts>
PyObject* list_of_texts(const Texts& texts) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) return raise_null_object();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PyObject* item = text_to_python(texts[i]);
        if (!item) return nullptr;
        // PyList_SetItem steals `item`. Slots not yet filled are null, which the list skips when
        // an early return drops it.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

}  // namespace

PyObject* texts_to_python(const TextList& texts) { return list_of_texts(texts); }

PyObject* texts_to_python(const PackedTexts& texts) { return list_of_texts(texts); }

// Each violation is moved into its new object.
PyObject* to_python(std::vector<PermissionViolation>&& violations) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(violations.size())));
    if (!list) return raise_null_object();
    for (std::size_t i = 0; i < violations.size(); ++i) {
        PyObject* item = new_violation(std::move(violations[i]));
        if (!item) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

}  // namespace quillet::module
