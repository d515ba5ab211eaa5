// A version: three unsigned 64-bit numbers, a pre-release tag and a build
// tag. One template serves two forms: `SemanticVersion` owns its tags, and
// `VersionView` points into the text it was parsed from, so that scanning a
// long list of published versions allocates nothing. Both order by the one
// defaulted operator<=>, field by field, so sorting, max and comparison agree.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "version/tag_order.hpp"
#include "version/tag_text.hpp"

namespace quillet {

// An owned tag: its exact text, ordered by the rule of its kind.
template <TagKind Kind>
class Tag {
public:
    Tag() = default;
    explicit Tag(std::string_view text) : text_(text) {}

    std::string_view text() const noexcept { return text_.view(); }
    bool empty() const noexcept { return text_.empty(); }

    friend bool operator==(const Tag& a, const Tag& b) noexcept { return a.text() == b.text(); }
    friend std::strong_ordering operator<=>(const Tag& a, const Tag& b) noexcept {
        return compare_tags(Kind, a.text(), b.text());
    }

private:
    TagText text_;
};

// A borrowed tag: a view of text owned elsewhere, with the same order.
template <TagKind Kind>
class TagView {
public:
    TagView() = default;
    explicit TagView(std::string_view text) noexcept : text_(text) {}

    std::string_view text() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }

    friend bool operator==(const TagView& a, const TagView& b) noexcept { return a.text() == b.text(); }
    friend std::strong_ordering operator<=>(const TagView& a, const TagView& b) noexcept {
        return compare_tags(Kind, a.text(), b.text());
    }

private:
    std::string_view text_;
};

using PrereleaseTag = Tag<TagKind::Prerelease>;
using BuildTag = Tag<TagKind::Build>;
using PrereleaseView = TagView<TagKind::Prerelease>;
using BuildView = TagView<TagKind::Build>;

template <class Prerelease, class Build>
struct BasicVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    Prerelease prerelease;   // empty when the version has none
    Build build_metadata;    // empty when the version has none

    // The total order: numbers, then the pre-release order, then the build
    // order. Equal only when the canonical texts are identical.
    friend std::strong_ordering operator<=>(const BasicVersion&, const BasicVersion&) = default;
    friend bool operator==(const BasicVersion&, const BasicVersion&) = default;
};

using SemanticVersion = BasicVersion<PrereleaseTag, BuildTag>;
using VersionView = BasicVersion<PrereleaseView, BuildView>;

inline VersionView view_of(const SemanticVersion& version) noexcept {
    return {version.major, version.minor, version.patch, PrereleaseView(version.prerelease.text()),
            BuildView(version.build_metadata.text())};
}

inline SemanticVersion to_owned(const VersionView& version) {
    return {version.major, version.minor, version.patch, PrereleaseTag(version.prerelease.text()),
            BuildTag(version.build_metadata.text())};
}

inline std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) noexcept {
    return a <=> b;
}

// The canonical text: "major.minor.patch", then "-pre" and "+build" when
// present. For a parsed version this is exactly the text it came from.
std::string format_version(const SemanticVersion& version);
std::string format_version(const VersionView& version);

}  // namespace quillet
