// The two orders of tags. Both split a tag at "." and compare identifier by
// identifier (numeric below alphanumeric, numbers by value without limit on
// their length, other identifiers bytewise, fewer identifiers lower); they
// differ only in where the empty tag stands: a version without a pre-release
// ranks above its pre-releases, a version without build metadata below its
// builds.
#pragma once

#include <compare>
#include <string_view>

namespace quillet {

enum class TagKind : unsigned char { Prerelease, Build };

// Both texts must be well-formed tags of that kind (as the parsers accept).
std::strong_ordering compare_tags(TagKind kind, std::string_view a, std::string_view b) noexcept;

}  // namespace quillet
