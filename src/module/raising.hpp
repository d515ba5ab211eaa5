// How an operation's error value becomes the Python exception it raises: one
// way from each error type the operations return to its display text, and
// `raises`, by which a row names the exception class of its operation's
// errors. Native code only, like the rows themselves.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "extract/archive_error.hpp"
#include "lockfile/lockfile_files.hpp"
#include "module/function_row.hpp"

namespace quillet::module {

// A refusal or a file failure that is already its text.
inline std::string error_text(std::string&& text) { return std::move(text); }
inline std::string error_text(ArchiveError&& error) { return archive_error_message(error); }
inline std::string error_text(LockfileWriteError&& error) { return std::move(error.text); }

// An operation whose every error value raises one exception class.
template <typename Operation>
struct Raising;

template <typename T, typename E, typename... Params>
struct Raising<std::expected<T, E> (*)(Params...)> {
    using Value = std::conditional_t<std::is_void_v<T>, None, T>;

    ErrorClass error_class;
    std::expected<T, E> (*operation)(Params...);

    Result<Value> operator()(Params... params) const {
        auto result = operation(params...);
        if (!result) return fail(error_class, error_text(std::move(result.error())));
        if constexpr (std::is_void_v<T>)
            return None{};
        else
            return std::move(*result);
    }
};

template <typename T, typename E, typename... Params>
consteval Raising<std::expected<T, E> (*)(Params...)> raises(ErrorClass error_class,
                                                              std::expected<T, E> (*operation)(Params...)) {
    return {error_class, operation};
}

}  // namespace quillet::module
