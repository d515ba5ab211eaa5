// What a module function is made of: a name, its parameter names, when it
// releases the interpreter lock, and its operation. The operation is a plain
// function of native values; its C++ parameter types are the parameters'
// kinds, so a row whose names and operation disagree does not compile, and
// neither does an operation over a type that no argument converts to.
//
// Nothing here knows the interpreter, and this header is compiled once into
// the native library, which cannot see Python.h: an operation cannot touch a
// Python object, which is what lets the call frame run it with the lock
// released.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "permissions/permissions.hpp"

namespace quillet::module {

// The native parameter types, one per kind of argument:
using Text = std::string_view;                 // a str, viewed as UTF-8
using Bytes = std::span<const std::byte>;      // a bytes, viewed in place
using Texts = std::span<const std::string_view>;  // a sequence of str that is not a str
// const Permissions&: a Permissions instance, its record borrowed read-only
// std::optional<Texts>, std::optional<bool>: None or left out, or a value

enum class ErrorClass { PermissionError, ValueError, OSError };

// An operation's failure: the Python exception class and its one argument.
struct Failure {
    ErrorClass error_class;
    std::string text;
};

template <typename T>
using Result = std::expected<T, Failure>;

struct None {};

inline std::unexpected<Failure> fail(ErrorClass error_class, std::string text) {
    return std::unexpected(Failure{error_class, std::move(text)});
}

// When a call runs its operation with the interpreter lock released.
// Releasing it and taking it back costs about 30 ns when no other thread
// wants it (measured alone, CPython 3.11); when others do, taking it back
// can wait up to a switch interval (5 ms unless the program sets another).
// It pays only for long work.
struct KeepLock {};
struct ReleaseLock {
    template <typename... Args>
    constexpr bool operator()(const Args&...) const {
        return true;
    }
};
// Any other policy is a callable over the operation's native arguments that
// decides per call (for example from the length of a byte string).

template <typename Release>
inline constexpr bool may_release = !std::is_same_v<Release, KeepLock>;

// The parameter types and result of an operation (a function pointer, or a
// lambda without captures).
template <typename Operation>
struct Signature : Signature<decltype(&Operation::operator())> {};
template <typename Result, typename... Params>
struct Signature<Result (*)(Params...)> {
    using ParamTypes = std::tuple<Params...>;
    static constexpr std::size_t arity = sizeof...(Params);
};
template <typename Class, typename Result, typename... Params>
struct Signature<Result (Class::*)(Params...) const> : Signature<Result (*)(Params...)> {};

template <typename Release, typename Params>
inline constexpr bool decides_from = false;
template <typename Release, typename... Params>
inline constexpr bool decides_from<Release, std::tuple<Params...>> = std::is_invocable_r_v<bool, Release, Params...>;

template <std::size_t N, typename Release, typename Operation>
struct FunctionRow {
    const char* name;
    std::array<const char*, N> params;
    Release release;
    Operation operation;
};

template <std::size_t N, typename Release, typename Operation>
consteval FunctionRow<N, Release, Operation> row(const char* name, const char* const (&params)[N], Release release,
                                                 Operation operation) {
    static_assert(Signature<Operation>::arity == N, "one parameter name for each parameter of the operation");
    static_assert(!may_release<Release> || decides_from<Release, typename Signature<Operation>::ParamTypes>,
                  "a release policy decides from the operation's own arguments");
    FunctionRow<N, Release, Operation> row{name, {}, release, operation};
    for (std::size_t i = 0; i < N; ++i) row.params[i] = params[i];
    return row;
}

}  // namespace quillet::module
