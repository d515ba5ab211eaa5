// An instance of one of the module's classes: the object header followed by
// the native record it wraps. Records are constructed in place when the
// instance is made and destroyed with it.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

namespace quillet::module {

template <typename Record>
struct NativeObject {
    PyObject_HEAD
    Record record;
};

template <typename Record>
Record& record_of(PyObject* self) {
    return reinterpret_cast<NativeObject<Record>*>(self)->record;
}

// A new instance of `type` holding `record`; null when allocation failed.
template <typename Record>
PyObject* make_native(PyTypeObject* type, Record&& record) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self) new (&record_of<Record>(self)) Record(std::move(record));
    return self;
}

// The deallocation slot: destroys the record, frees the instance and drops
// the instance's reference to its heap type.
template <typename Record>
void destroy_native(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    record_of<Record>(self).~Record();
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    Py_DECREF(type);
}

}  // namespace quillet::module
