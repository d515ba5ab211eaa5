// Results of the module's functions as new Python objects, one overload per
// result type an operation can have; an operation with any other result type
// does not compile. Each returns null after raising.
#pragma once

#include <Python.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_mapping.hpp"
#include "module/function_row.hpp"
#include "permissions/budget.hpp"
#include "permissions/permissions.hpp"
#include "text/lent_text.hpp"
#include "text/packed_texts.hpp"

namespace quillet::module {

// Shared by the getters of the classes and the call frame; null after the
// failure was raised as an internal failure.
PyObject* text_to_python(std::string_view text);
PyObject* texts_to_python(const TextList& texts);
PyObject* texts_to_python(const PackedTexts& texts);

inline PyObject* to_python(None) { Py_RETURN_NONE; }
// Exactly a bool: no other number converts to one here.
template <std::same_as<bool> Bool>
PyObject* to_python(Bool value) {
    return PyBool_FromLong(value);
}
inline PyObject* to_python(const std::string& text) { return text_to_python(text); }
// Copied into the str at once, before the thread's buffer that it may view is reused.
inline PyObject* to_python(const LentText& text) { return text_to_python(text.text()); }
inline PyObject* to_python(const std::optional<std::string>& text) {
    if (!text) Py_RETURN_NONE;
    return text_to_python(*text);
}
inline PyObject* to_python(const std::vector<std::string>& texts) { return texts_to_python(texts); }
inline PyObject* to_python(const PackedTexts& texts) { return texts_to_python(texts); }
PyObject* to_python(std::vector<PermissionViolation>&& violations);

template <typename T>
PyObject* to_python(Result<T>&& result) {
    if (!result) return raise_failure(result.error());
    return to_python(std::move(*result));
}

}  // namespace quillet::module
