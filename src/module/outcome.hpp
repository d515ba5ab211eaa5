// What a bound operation hands back to the call frame: a native value, or a
// failure naming the Python exception class and its text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "permissions/budget.hpp"
#include "permissions/permissions.hpp"

namespace quillet::module {

enum class ErrorClass { PermissionError, ValueError, OSError, NotImplemented };

struct Failure {
    ErrorClass error_class;
    std::string text;
};

struct NoneValue {};

using Value = std::variant<NoneValue, bool, std::string, std::optional<std::string>, TextList,
                           std::vector<PermissionViolation>>;

using Outcome = std::expected<Value, Failure>;

inline Outcome fail(ErrorClass error_class, std::string text) {
    return std::unexpected(Failure{error_class, std::move(text)});
}

}  // namespace quillet::module
