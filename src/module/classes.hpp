// The two classes of the module. Both are created once per process, at the
// first execution of the module, and every later use refers to those objects.
#pragma once

#include <Python.h>

#include "permissions/budget.hpp"
#include "permissions/permissions.hpp"

namespace quillet::module {

// Creates the class on first use; null with an error set on failure.
PyObject* permissions_class();
PyObject* violation_class();

// The record of a Permissions instance (the caller has checked the type).
const Permissions& permissions_record(PyObject* instance);
bool is_permissions(PyObject* object);

// A new PermissionViolation instance; null after the failure was raised.
PyObject* new_violation(PermissionViolation&& record);

}  // namespace quillet::module
