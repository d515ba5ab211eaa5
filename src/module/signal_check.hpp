// Signals during a call that runs with the interpreter lock released. On the
// thread where the interpreter runs signal handlers, the call installs a
// SignalCheck: when the work asks (a system call interrupted, or 50 ms of
// long work), it takes the lock back briefly, runs the pending handlers and
// keeps the exception one raised; the work then stops, and the call ends
// with that exception. Other threads install nothing and pay nothing.
#pragma once

#include <Python.h>

#include "module/ref.hpp"
#include "platform/cancellation.hpp"

namespace quillet::module {

// Remembers which thread runs signal handlers (the main thread, as the
// threading module names it); at module execution. False with the Python
// error set.
bool remember_signal_thread();

// Whether this thread is the one that runs signal handlers.
bool runs_signal_handlers();

class SignalCheck final : public platform::CancellationCheck {
public:
    // `released`: this thread's state, as releasing the lock returned it.
    explicit SignalCheck(PyThreadState* released) : thread_(released) {}

    // Without the lock; takes it only for the handlers.
    bool cancelled() override;

    // With the lock held again: sets the exception a handler raised as the
    // call's error and returns true, or returns false when none raised.
    bool raise_kept();

private:
    PyThreadState* thread_;
    bool raised_ = false;
    Ref type_, value_, traceback_;
};

}  // namespace quillet::module
