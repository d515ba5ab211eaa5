// Conversion of one argument into the native value of its kind. Each returns
// false with the Python error set (unwrapped; the frame adds the parameter's
// name). Texts, byte strings and records are viewed in place, never copied:
// the caller holds every argument for the whole call, and none of them can
// change.
#pragma once

#include <Python.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "module/text_views.hpp"

namespace quillet::module {

bool view_text(PyObject* object, std::string_view& out);
bool view_bytes(PyObject* object, std::span<const std::byte>& out);
// `hold_items`: the list may drop items before the operation is done with them.
bool view_texts(PyObject* object, TextViews& out, bool hold_items);
bool convert_flag(PyObject* object, bool& out);

}  // namespace quillet::module
