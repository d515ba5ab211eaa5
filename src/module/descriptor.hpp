// What binding and its messages know of a callable: its display name, its
// parameter names and how many of them are required.
#pragma once

#include <cstddef>
#include <span>

namespace quillet::module {

inline constexpr std::size_t kMaxParams = 4;

struct Descriptor {
    const char* name;  // "is_path_allowed", "Permissions.__new__"; messages add "()"
    std::span<const char* const> params;
    std::size_t required;  // the first `required` parameters must be given
};

}  // namespace quillet::module
