// The module's nine functions, in registration order.
#pragma once

#include <Python.h>

#include <span>

namespace quillet::module {

std::span<PyMethodDef> function_definitions();

}  // namespace quillet::module
