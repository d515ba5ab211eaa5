// Running native work with the interpreter lock released. While it is
// released no Python API may be called, so an exception thrown by the work
// is caught there and rethrown only once the lock is taken back. On the
// thread that runs signal handlers the work can be stopped by one (see
// signal_check.hpp).
#pragma once

#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>

#include "module/signal_check.hpp"
#include "platform/cancellation.hpp"

namespace quillet::module {

// The work's result, or nullopt when a signal handler raised: that
// exception is then set, whatever the work returned.
template <typename Work>
std::optional<std::invoke_result_t<Work&>> without_lock(Work& work) {
    std::optional<std::invoke_result_t<Work&>> result;
    std::exception_ptr thrown;
    bool signals_here = runs_signal_handlers();
    PyThreadState* thread = PyEval_SaveThread();
    SignalCheck signals(thread);
    try {
        if (signals_here) {
            platform::CancellationScope scope(signals);
            result.emplace(work());
        } else {
            result.emplace(work());
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    PyEval_RestoreThread(thread);
    if (signals.raise_kept()) return std::nullopt;
    if (thrown) std::rethrow_exception(thrown);
    return result;
}

}  // namespace quillet::module
