// The call frame: every call of a module function binds its arguments to the
// row's parameters, converts each into the native value of its type, runs
// the row's operation over those values (with the interpreter lock released
// when the row's policy says so) and converts the typed result back. Only
// this layer sees interpreter objects.
#pragma once

#include <Python.h>

#include <cstddef>
#include <tuple>
#include <utility>

#include "module/arguments.hpp"
#include "module/binding.hpp"
#include "module/descriptor.hpp"
#include "module/error_mapping.hpp"
#include "module/function_row.hpp"
#include "module/released.hpp"
#include "module/results.hpp"

namespace quillet::module {

template <typename Row>
constexpr Descriptor descriptor_of(const Row& row) {
    return {row.name, row.params, row.params.size()};
}

// Runs an entry point's body; a C++ exception escaping it becomes the Python
// exception it means.
template <typename Body>
PyObject* guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return raise_current_exception();
    }
}

// Converts the bound slots into the row's native values, runs its operation
// over them (without the lock when the row's policy says so) and hands the
// result to `finish`, which makes the call's object. Null with the Python
// error set when a conversion fails or a signal handler stopped the work.
template <const auto& row, typename Finish>
PyObject* convert_and_apply(const Descriptor& descriptor, PyObject* const* slots, Finish finish) {
    ArgumentsOf<std::remove_cvref_t<decltype(row)>> arguments;
    if (!arguments.convert(descriptor, slots)) return nullptr;
    auto values = arguments.values();
    auto work = [&] { return std::apply(row.operation, values); };
    if constexpr (may_release<decltype(row.release)>)
        if (std::apply(row.release, values)) {
            arguments.keep_while_released();
            auto result = without_lock(work);
            return result ? finish(std::move(*result)) : nullptr;
        }
    return finish(work());
}

// One call with the vectorcall convention: positional arguments as an array,
// keyword names as a tuple (their values after the positional ones). The
// caller holds every argument until the call returns, so none is counted.
template <const auto& row, const Descriptor& descriptor>
PyObject* call(PyObject* const* args, Py_ssize_t count, PyObject* keyword_names) noexcept {
    return guarded([&]() -> PyObject* {
        constexpr std::size_t n = row.params.size();
        PyObject* const* slots = args;
        PyObject* bound[n];
        // All positional and no keywords: nothing to bind, nothing to refuse.
        if (keyword_names || static_cast<std::size_t>(count) != n) {
            if (!bind(descriptor, args, static_cast<std::size_t>(count), keyword_names, nullptr, bound))
                return nullptr;
            slots = bound;
        }
        return convert_and_apply<row>(descriptor, slots, [](auto&& result) { return to_python(std::move(result)); });
    });
}

}  // namespace quillet::module
