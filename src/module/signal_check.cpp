/*
 * Finds the thread that runs signal handlers once, and gives SignalCheck its behaviour. While the
 * lock is released, the check retakes it just long enough to run pending handlers. It then keeps
 * any exception they raised until the lock is held again.
 */
#include "module/signal_check.hpp"

namespace quillet::module {
namespace {

// Set at the first module execution, before any call can run; a later one
// (in another interpreter) leaves it. No thread has the ident 0.
unsigned long signal_thread = 0;

}  // namespace

// Later calls return true at once. The thread is found by asking threading.main_thread() for its
// ident.
bool remember_signal_thread() {
    if (signal_thread != 0) return true;
    Ref threading = Ref::steal(PyImport_ImportModule("threading"));
    if (!threading) return false;
    Ref main_thread = Ref::steal(PyObject_GetAttrString(threading.get(), "main_thread"));
    if (!main_thread) return false;
    Ref thread = Ref::steal(PyObject_CallFunctionObjArgs(main_thread.get(), nullptr));
    if (!thread) return false;
    Ref ident = Ref::steal(PyObject_GetAttrString(thread.get(), "ident"));
    if (!ident) return false;
    unsigned long value = PyLong_AsUnsignedLong(ident.get());
    // PyLong_AsUnsignedLong signals an error with a value that is also a valid ident, so only
    // PyErr_Occurred can tell the two apart.
    if (PyErr_Occurred()) return false;
    signal_thread = value;
    return true;
}

bool runs_signal_handlers() { return PyThread_get_thread_ident() == signal_thread; }

// Once a handler has raised, later checks return true without taking the lock. The exception is
// fetched out so nothing stays set while the lock is released again, and `thread_` is renewed from
// that release.
bool SignalCheck::cancelled() {
    if (raised_) return true;
    PyEval_RestoreThread(thread_);
    if (PyErr_CheckSignals() != 0) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        type_ = Ref::steal(type);
        value_ = Ref::steal(value);
        traceback_ = Ref::steal(traceback);
        raised_ = true;
    }
    thread_ = PyEval_SaveThread();
    return raised_;
}

// PyErr_Restore steals all three references.
bool SignalCheck::raise_kept() {
    if (!raised_) return false;
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    return true;
}

}  // namespace quillet::module
