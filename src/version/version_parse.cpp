// The version grammar: "major.minor.patch", an optional "-" pre-release tag,
// an optional "+" build tag, and nothing else: no trimming, no "v" prefix,
// no missing or fourth number.
#include "version/version_parse.hpp"

namespace quillet {

std::expected<SemanticVersion, VersionError> parse_version(std::string_view text) noexcept {
    if (text.empty()) return std::unexpected(VersionError::EmptyText);
    Scanner scanner(text);
    auto version = read_version_numbers(scanner);
    if (!version) return version;
    if (auto tags = scanner.read_tags(version->prerelease, version->build_metadata); !tags)
        return std::unexpected(tags.error());
    if (!scanner.at_end()) return std::unexpected(VersionError::UnexpectedAfterPart);
    return version;
}

}  // namespace quillet
