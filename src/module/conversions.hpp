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
// How the views of a list's items stay valid until the operation is done.
enum class ItemKeeping {
    View,        // the lock is held and no Python code runs until the operation is done
    Hold,        // Python code runs first, and may drop items from the list
    MayRelease,  // the operation may run with the lock released (see text_views.hpp)
};

bool view_texts(PyObject* object, TextViews& out, ItemKeeping keeping);
// Before the lock is released: holds the items of a list that MayRelease
// viewed without references. No Python code may have run since.
void keep_texts_while_released(TextViews& texts);
bool convert_flag(PyObject* object, bool& out);

}  // namespace quillet::module
