// Reading a version text. The whole text must be one version.
#pragma once

#include <expected>
#include <string_view>

#include "version/version.hpp"
#include "version/version_error.hpp"

namespace quillet {

// The parsed version with its tags still pointing into `text`, which must
// outlive the result. Allocates nothing.
std::expected<VersionView, VersionError> parse_version_view(std::string_view text) noexcept;

// The same, with the tags copied into the result.
std::expected<SemanticVersion, VersionError> parse_version(std::string_view text);

}  // namespace quillet
