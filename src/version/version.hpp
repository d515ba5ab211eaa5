// A version: three unsigned 64-bit numbers, a pre-release tag and a build
// tag. Tags are views of the text the version was parsed from, which must
// outlive it: a version lives as long as one resolution, inside the text of
// its entry, so scanning a long list of published versions allocates
// nothing. The one defaulted operator<=> orders field by field, so sorting,
// max and comparison agree.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "version/tag_order.hpp"

namespace quillet {

// A tag's exact text, ordered by the rule of its kind.
template <TagKind Kind>
class Tag {
public:
    Tag() = default;
    explicit Tag(std::string_view text) noexcept : text_(text) {}

    std::string_view text() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }

    friend bool operator==(const Tag& a, const Tag& b) noexcept { return a.text() == b.text(); }
    friend std::strong_ordering operator<=>(const Tag& a, const Tag& b) noexcept {
        return compare_tags(Kind, a.text(), b.text());
    }

private:
    std::string_view text_;
};

using PrereleaseTag = Tag<TagKind::Prerelease>;
using BuildTag = Tag<TagKind::Build>;

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    PrereleaseTag prerelease;   // empty when the version has none
    BuildTag build_metadata;    // empty when the version has none

    // The total order: numbers, then the pre-release order, then the build
    // order. Equal only when the texts they were read from are identical.
    friend std::strong_ordering operator<=>(const SemanticVersion&, const SemanticVersion&) = default;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

}  // namespace quillet
