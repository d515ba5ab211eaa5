// Whether a version satisfies a term, and a range. Pre-release tags compare
// in the pre-release order, so "V.pre >= T.pre" with an empty T.pre means
// that V has no pre-release tag. Build metadata never takes part.
#include <compare>

#include "version/range.hpp"

namespace quillet {
namespace {

bool exact_match(const RangeTerm& term, const SemanticVersion& version) noexcept {
    return version.major == term.major && (!term.minor || version.minor == *term.minor) &&
           (!term.patch || version.patch == *term.patch) && version.prerelease.text() == term.prerelease.text();
}

// ">" when `direction` is greater, "<" when it is less. The first number
// that differs decides; an absent part of the term answers no.
bool strictly_beyond(const RangeTerm& term, const SemanticVersion& version, std::strong_ordering direction) noexcept {
    if (version.major != term.major) return (version.major <=> term.major) == direction;
    if (!term.minor) return false;
    if (version.minor != *term.minor) return (version.minor <=> *term.minor) == direction;
    if (!term.patch) return false;
    if (version.patch != *term.patch) return (version.patch <=> *term.patch) == direction;
    return (version.prerelease <=> term.prerelease) == direction;
}

bool tilde_match(const RangeTerm& term, const SemanticVersion& version) noexcept {
    if (version.major != term.major) return false;
    if (term.minor && version.minor != *term.minor) return false;
    if (term.patch && version.patch != *term.patch) return version.patch > *term.patch;
    return (version.prerelease <=> term.prerelease) >= 0;
}

// Compatible releases: the leftmost non-zero number of the term is fixed.
bool caret_match(const RangeTerm& term, const SemanticVersion& version) noexcept {
    if (version.major != term.major) return false;
    if (!term.minor) return true;
    if (!term.patch) return term.major > 0 ? version.minor >= *term.minor : version.minor == *term.minor;
    if (term.major > 0) {
        if (version.minor != *term.minor) return version.minor > *term.minor;
    } else if (version.minor != *term.minor) {
        return false;
    } else if (*term.minor == 0 && version.patch != *term.patch) {
        return false;  // ^0.0.z takes z alone
    }
    if (version.patch != *term.patch) return version.patch > *term.patch;
    return (version.prerelease <=> term.prerelease) >= 0;
}

// Whether the term names a pre-release of exactly this version's numbers.
bool names_prerelease_of(const RangeTerm& term, const SemanticVersion& version) noexcept {
    return !term.prerelease.empty() && term.major == version.major && term.minor == version.minor &&
           term.patch == version.patch;
}

bool term_matches(const RangeTerm& term, const SemanticVersion& version) noexcept {
    switch (term.op) {
        case TermOperator::Eq:
        case TermOperator::Wildcard:
            return exact_match(term, version);
        case TermOperator::Gt:
            return strictly_beyond(term, version, std::strong_ordering::greater);
        case TermOperator::Ge:
            return exact_match(term, version) || strictly_beyond(term, version, std::strong_ordering::greater);
        case TermOperator::Lt:
            return strictly_beyond(term, version, std::strong_ordering::less);
        case TermOperator::Le:
            return exact_match(term, version) || strictly_beyond(term, version, std::strong_ordering::less);
        case TermOperator::Tilde:
            return tilde_match(term, version);
        case TermOperator::Caret:
            return caret_match(term, version);
    }
    return false;
}

}  // namespace

bool range_matches(const VersionRange& range, const SemanticVersion& version) noexcept {
    for (const RangeTerm& term : range.terms)
        if (!term_matches(term, version)) return false;
    if (version.prerelease.empty()) return true;
    for (const RangeTerm& term : range.terms)
        if (names_prerelease_of(term, version)) return true;
    return false;
}

}  // namespace quillet
