// Reading a version text. The whole text must be one version.
#pragma once

#include <cstdint>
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
// from its numbers alone: "major.minor.patch" from the front of the text, or
// ".minor.patch" after a major that the caller has read. The scanner's
// read_tags reads the rest (the caller still checks that the text ends
// there). Inline: resolution reads most entries of a list through here.
inline std::expected<SemanticVersion, VersionError> read_minor_and_patch(Scanner& scanner,
                                                                         std::uint64_t major) noexcept {
    if (!scanner.accept('.')) return std::unexpected(scanner.missing());
    auto minor = scanner.read_number();
    if (!minor) return std::unexpected(minor.error());
    if (!scanner.accept('.')) return std::unexpected(scanner.missing());
    auto patch = scanner.read_number();
    if (!patch) return std::unexpected(patch.error());
    SemanticVersion version;
    version.major = major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

inline std::expected<SemanticVersion, VersionError> read_version_numbers(Scanner& scanner) noexcept {
    auto major = scanner.read_number();
    if (!major) return std::unexpected(major.error());
    return read_minor_and_patch(scanner, *major);
}

}  // namespace quillet
