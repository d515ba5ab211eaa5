// Choosing the version to install: the greatest entry of a list of published
// versions that satisfies a range.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "version/range.hpp"

namespace quillet {

// The index of the greatest entry that parses as a version and satisfies
// `range`, in one pass; entries that are not versions are passed over.
// Which index wins never depends on the order of the list or on duplicates:
// equal versions have identical texts.
std::optional<std::size_t> find_best_match(std::span<const std::string_view> available, const VersionRange& range) noexcept;

// The canonical text of the chosen version, or nullopt when the range does
// not parse (the list is not looked at then) or nothing matches.
std::optional<std::string> resolve_version(std::span<const std::string_view> available, std::string_view range_text);

}  // namespace quillet
