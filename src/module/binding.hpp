// Binding a call's arguments to a callable's parameters: positional ones
// first, then keywords by name, then the check that every required parameter
// was given. Compiled once for every callable.
#pragma once

#include <Python.h>

#include <cstddef>

#include "module/descriptor.hpp"

namespace quillet::module {

// Fills one slot per parameter with the argument bound to it (null for an
// optional parameter left out); the slots borrow the caller's references.
// Positional arguments come as an array; keywords either as the names tuple
// of a vectorcall (values after the positional ones) or as a dictionary. On
// failure returns false with the Python error set.
bool bind(const Descriptor& descriptor, PyObject* const* positional, std::size_t count, PyObject* keyword_names,
          PyObject* keyword_dict, PyObject** slots);

}  // namespace quillet::module
