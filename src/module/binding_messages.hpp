// The texts of binding and conversion failures. Each builder sets the Python
// error; callers return their failure value right after.
#pragma once

#include <Python.h>

#include <cstddef>

#include "module/descriptor.hpp"

namespace quillet::module {

void raise_too_many_positional(const Descriptor& descriptor, std::size_t given);
void raise_unexpected_keyword(const Descriptor& descriptor, PyObject* key);
void raise_multiple_values(const Descriptor& descriptor, const char* param);
void raise_missing(const Descriptor& descriptor, PyObject* const* slots);

// "'{type}' object is not an instance of '{target}'", or the None form.
void raise_wrong_type(PyObject* object, const char* target);

// Re-raises a pending TypeError as "argument '{param}': {message}", keeping
// its cause; any other pending exception is left as it is.
void wrap_conversion_error(const char* param);

}  // namespace quillet::module
