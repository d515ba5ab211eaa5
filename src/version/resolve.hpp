// Choosing the version to install: the greatest entry of a list of published
// versions that satisfies a range.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "version/range.hpp"

namespace quillet {

// The chosen entry's text (the canonical text of a version is the text it was
// read from), or nullopt when the range does not parse (the list is not
// looked at then) or nothing matches.
std::optional<std::string> resolve_version(std::span<const std::string_view> available, std::string_view range_text);

}  // namespace quillet
