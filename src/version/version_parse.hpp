// Reading a version text. The whole text must be one version.
#pragma once

#include <expected>
#include <string_view>

#include "version/scanner.hpp"
#include "version/version.hpp"
#include "version/version_error.hpp"

namespace quillet {

// The parsed version, its tags pointing into `text`, which must outlive the
// result. Allocates nothing.
std::expected<SemanticVersion, VersionError> parse_version(std::string_view text) noexcept;

// The first half of parse_version, for a caller that can pass over an entry
// from its numbers alone: "major.minor.patch" from the front of the text.
// The scanner's read_tags reads the rest (the caller still checks that the
// text ends there).
std::expected<SemanticVersion, VersionError> read_version_numbers(Scanner& scanner) noexcept;

}  // namespace quillet
