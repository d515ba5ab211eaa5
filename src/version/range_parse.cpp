// The range grammar. White space means the space character alone; terms are
// separated by commas only; the whole-range wildcard stands alone; a
// wildcard inside a term only leaves the part it replaces absent.
#include "version/range.hpp"

#include "version/scanner.hpp"

namespace quillet {
namespace {

// The operator at the front of a term, or nullopt when none is written
// (nothing is consumed then).
std::optional<TermOperator> read_operator(Scanner& scanner) noexcept {
    if (scanner.accept('>')) return scanner.accept('=') ? TermOperator::Ge : TermOperator::Gt;
    if (scanner.accept('<')) return scanner.accept('=') ? TermOperator::Le : TermOperator::Lt;
    if (scanner.accept('=')) return TermOperator::Eq;
    if (scanner.accept('~')) return TermOperator::Tilde;
    if (scanner.accept('^')) return TermOperator::Caret;
    return std::nullopt;
}

std::expected<RangeTerm, VersionError> read_term(Scanner& scanner) {
    RangeTerm term;
    std::optional<TermOperator> written = read_operator(scanner);
    term.op = written.value_or(TermOperator::Caret);
    scanner.skip_spaces();

    // Only the whole-range wildcard stands for any major: here a wildcard
    // fails as a character where a number belongs.
    auto major = scanner.read_number();
    if (!major) return std::unexpected(major.error());
    term.major = *major;

    bool wildcard_written = false;
    if (scanner.accept('.')) {
        bool minor_wildcard = scanner.next_is_wildcard();
        if (minor_wildcard) {
            scanner.advance();
            wildcard_written = true;
        } else {
            auto minor = scanner.read_number();
            if (!minor) return std::unexpected(minor.error());
            term.minor = *minor;
        }
        if (scanner.accept('.')) {
            if (scanner.next_is_wildcard()) {
                scanner.advance();
                wildcard_written = true;
            } else if (minor_wildcard) {
                return std::unexpected(VersionError::NumberAfterWildcard);
            } else {
                auto patch = scanner.read_number();
                if (!patch) return std::unexpected(patch.error());
                term.patch = *patch;
            }
        }
    }
    if (!written && wildcard_written) term.op = TermOperator::Wildcard;

    // Tags belong to a term only after a patch number; otherwise a "-" or
    // "+" is left over and fails where the term is expected to end. The
    // build tag is checked and dropped.
    if (term.patch) {
        BuildTag dropped;
        if (auto tags = scanner.read_tags(term.prerelease, dropped); !tags) return std::unexpected(tags.error());
    }
    scanner.skip_spaces();
    return term;
}

}  // namespace

std::expected<VersionRange, VersionError> parse_range(std::string_view text) {
    Scanner scanner(text);
    scanner.skip_spaces();
    VersionRange range;

    if (scanner.next_is_wildcard()) {
        scanner.advance();
        scanner.skip_spaces();
        if (!scanner.at_end()) return std::unexpected(VersionError::WildcardBesideTerms);
        return range;
    }

    while (true) {
        auto term = read_term(scanner);
        if (!term) return std::unexpected(term.error());
        range.terms.push_back(std::move(*term));
        scanner.skip_spaces();
        if (scanner.at_end()) return range;
        if (!scanner.next_is(',')) return std::unexpected(VersionError::UnexpectedAfterTerm);
        if (range.terms.size() == kMaxRangeTerms) return std::unexpected(VersionError::TooManyTerms);
        scanner.advance();
        scanner.skip_spaces();
    }
}

}  // namespace quillet
