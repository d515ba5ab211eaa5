// Running native work with the interpreter lock released. While it is
// released no Python API may be called, so an exception thrown by the work
// is caught there and rethrown only once the lock is taken back.
#pragma once

#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace quillet::module {

template <typename Work>
std::invoke_result_t<Work&> without_lock(Work& work) {
    std::optional<std::invoke_result_t<Work&>> result;
    std::exception_ptr thrown;
    PyThreadState* thread = PyEval_SaveThread();
    try {
        result.emplace(work());
    } catch (...) {
        thrown = std::current_exception();
    }
    PyEval_RestoreThread(thread);
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*result);
}

}  // namespace quillet::module
