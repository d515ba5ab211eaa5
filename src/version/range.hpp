// A version range: up to 32 comma-separated terms, each an operator and a
// partial version. The empty term list is the whole-range wildcard ("*"),
// which takes every version without a pre-release tag. A term's pre-release
// tag views the range text, which must outlive the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "version/version.hpp"
#include "version/version_error.hpp"

namespace quillet {

inline constexpr std::size_t kMaxRangeTerms = 32;

enum class TermOperator : unsigned char {
    Eq,        // "="
    Gt,        // ">"
    Ge,        // ">="
    Lt,        // "<"
    Le,        // "<="
    Tilde,     // "~"
    Caret,     // "^", or no operator written
    Wildcard,  // no operator written, and "*", "x" or "X" for the minor or patch
};

struct RangeTerm {
    TermOperator op = TermOperator::Caret;
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;  // absent when not written or a wildcard
    std::optional<std::uint64_t> patch;  // present only if `minor` is
    PrereleaseTag prerelease;            // empty unless a patch was written and followed by "-"
    // A build part written in a term is checked and dropped: it never
    // takes part in matching.
};

struct VersionRange {
    std::vector<RangeTerm> terms;  // in the order written
};

std::expected<VersionRange, VersionError> parse_range(std::string_view text);

// Every term must match; a pre-release version also needs a term that names
// a pre-release of its very major.minor.patch.
bool range_matches(const VersionRange& range, const SemanticVersion& version) noexcept;

}  // namespace quillet
