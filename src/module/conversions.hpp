// Conversion of one argument into the native value of its parameter kind.
// Each returns false with the Python error set (unwrapped; the frame adds the
// parameter's name).
#pragma once

#include <Python.h>

#include <span>
#include <string_view>
#include <vector>

#include "module/text_views.hpp"

#include "permissions/permissions.hpp"

namespace quillet::module {

bool convert_text(PyObject* object, std::string_view& out);
bool convert_bytes(PyObject* object, std::span<const std::byte>& out);
bool convert_text_list(PyObject* object, TextViews& out);
bool convert_flag(PyObject* object, bool& out);

}  // namespace quillet::module
