/*
 * Maps native failures to Python exceptions. A Failure becomes a built-in exception class.
 * Anything unexpected becomes a process-wide InternalFailure derived from BaseException, which
 * except Exception handlers do not catch. When even that cannot be raised, the process prints to
 * stderr and aborts.
 */
#include "module/error_mapping.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "module/ref.hpp"

namespace quillet::module {
namespace {

// Set once by ensure_internal_failure_class and kept for the life of the process; while it is
// null, raising an internal failure aborts.
PyObject* internal_failure_class = nullptr;

constexpr const char* kGenericInternalText = "internal failure in quillet_core";

[[noreturn]] void abort_at_boundary() {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
}

PyObject* exception_class(ErrorClass error_class) {
    switch (error_class) {
        case ErrorClass::PermissionError: return PyExc_PermissionError;
        case ErrorClass::ValueError: return PyExc_ValueError;
        case ErrorClass::OSError: return PyExc_OSError;
    }
    // Reached only for a value outside the three listed classes.
    return PyExc_RuntimeError;
}

}  // namespace

bool ensure_internal_failure_class() {
    if (internal_failure_class) return true;
    internal_failure_class = PyErr_NewException("quillet_core.InternalFailure", PyExc_BaseException, nullptr);
    return internal_failure_class != nullptr;
}

PyObject* raise_failure(const Failure& failure) {
    // Texts may quote bytes from hostile input; they reach Python as valid text.
    Ref message = Ref::steal(PyUnicode_DecodeUTF8(failure.text.data(), static_cast<Py_ssize_t>(failure.text.size()),
                                                  "replace"));
    // If the message or the exception instance cannot be made, the call ends as an internal
    // failure instead.
    if (!message) return raise_null_object();
    PyObject* type = exception_class(failure.error_class);
    // One argument only: an OSError built so keeps errno and filename unset
    // and is never turned into one of its subclasses.
    Ref instance = Ref::steal(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
    if (!instance) return raise_null_object();
    PyErr_SetObject(type, instance.get());
    return nullptr;
}

PyObject* raise_internal_failure(const char* text) {
    // Without the class there is no way to raise, so the process aborts rather than return null
    // with no error set.
    if (!internal_failure_class) abort_at_boundary();
    Ref message = Ref::steal(PyUnicode_DecodeUTF8(text ? text : kGenericInternalText,
                                                  static_cast<Py_ssize_t>(std::strlen(text ? text : kGenericInternalText)),
                                                  "replace"));
    if (!message) abort_at_boundary();
    Ref instance = Ref::steal(PyObject_CallFunctionObjArgs(internal_failure_class, message.get(), nullptr));
    if (!instance) abort_at_boundary();
    PyErr_SetObject(internal_failure_class, instance.get());
    return nullptr;
}

PyObject* raise_current_exception() noexcept {
    try {
        // Rethrows the exception in flight to sort it by type. std::bad_alloc derives from
        // std::exception, so it must be caught first to become MemoryError.
        throw;
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        return raise_internal_failure(e.what());
    } catch (...) {
        return raise_internal_failure(nullptr);
    }
}

PyObject* raise_null_object() {
    // PyErr_WriteUnraisable reports and clears the interpreter's own error, so the internal
    // failure raised next does not hide it.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    return raise_internal_failure("PyObject pointer is null");
}

}  // namespace quillet::module
