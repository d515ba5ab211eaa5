// Reading a version text. The whole text must be one version.
#pragma once

#include <expected>
#include <string_view>

#include "version/scanner.hpp"
#include "version/version.hpp"
#include "version/version_error.hpp"

namespace quillet {

// The parsed version with its tags still pointing into `text`, which must
// outlive the result. Allocates nothing.
std::expected<VersionView, VersionError> parse_version_view(std::string_view text) noexcept;

// The same, with the tags copied into the result.
std::expected<SemanticVersion, VersionError> parse_version(std::string_view text);

// The two halves of parse_version_view, for a caller that can pass over an
// entry from its numbers alone. The first reads "major.minor.patch" from the
// front of the text; the second reads the optional "-" and "+" tags after
// them into `version` (the caller still checks that the text ends there).
std::expected<VersionView, VersionError> read_version_numbers(Scanner& scanner) noexcept;
std::expected<void, VersionError> read_version_tags(Scanner& scanner, VersionView& version) noexcept;

}  // namespace quillet
