// Raising Python exceptions from native failures, and the internal-failure
// exception that ends a call whose invariants broke.
#pragma once

#include <Python.h>

#include "module/function_row.hpp"

namespace quillet::module {

// Creates the internal-failure class once per process; false with an error set.
bool ensure_internal_failure_class();

// Raises the exception class that the failure names, built from its text.
PyObject* raise_failure(const Failure& failure);

// Raises the internal-failure exception with `text` (a generic text when null).
PyObject* raise_internal_failure(const char* text);

// Raises what the C++ exception in flight means: MemoryError for memory
// exhaustion, the internal-failure exception for anything else. Call it only
// from a catch handler.
PyObject* raise_current_exception() noexcept;

// The interpreter failed to create an object the call needs: report its error
// through the unraisable hook and end the call with an internal failure.
PyObject* raise_null_object();

}  // namespace quillet::module
