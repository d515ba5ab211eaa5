// Version resolution in one pass over the published versions.
//
// Why it is fast: most entries of a long list are out of the question from
// their numbers alone: outside every major the range lets through ("^5.2"
// takes 5 only, and an entry that does not begin with "5." is out), below
// the best match found so far, or a pre-release when no term names one. Such
// an entry costs a byte or two, or the reading of one number, or three.
// The rest are parsed into a view of their own text (no allocation), compared
// with the best so far and only then matched against the range. Nothing is
// formatted: the winner's own text is the answer.
#include "version/resolve.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <tuple>

#include "version/version_parse.hpp"

namespace quillet {
namespace {

// The majors that every term of a range lets through; a version outside
// them matches no range term, whatever follows its major.
struct MajorWindow {
    std::uint64_t low = 0;
    std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
};

MajorWindow major_window(const VersionRange& range) noexcept {
    MajorWindow window;
    for (const RangeTerm& term : range.terms) {
        switch (term.op) {
            case TermOperator::Eq:
            case TermOperator::Wildcard:
            case TermOperator::Tilde:
            case TermOperator::Caret:
                window.low = std::max(window.low, term.major);
                window.high = std::min(window.high, term.major);
                break;
            case TermOperator::Gt:
            case TermOperator::Ge:
                window.low = std::max(window.low, term.major);
                break;
            case TermOperator::Lt:
            case TermOperator::Le:
                window.high = std::min(window.high, term.major);
                break;
        }
    }
    return window;
}

// When a range lets a single major through, every version it can take
// starts with that major's digits and a "." (a major has no leading zeros, so
// nothing else spells it), and an entry is passed over from its first bytes,
// before any number is read. Most entries of a long list fail on the first.
class MajorPrefix {
public:
    explicit MajorPrefix(std::uint64_t major) noexcept {
        char* end = std::to_chars(text_, text_ + sizeof text_, major).ptr;
        *end++ = '.';
        size_ = static_cast<std::size_t>(end - text_);
    }

    std::size_t digits() const noexcept { return size_ - 1; }

    bool begins(std::string_view entry) const noexcept {
        if (entry.size() <= size_) return false;  // not even a minor number follows
        for (std::size_t i = 0; i < size_; ++i)
            if (entry[i] != text_[i]) return false;
        return true;
    }

private:
    char text_[21];  // 2^64 - 1 has twenty digits
    std::size_t size_ = 0;
};

// A pre-release version is taken only through a term that names a
// pre-release; without one, every entry with a "-" after its numbers is out.
bool names_any_prerelease(const VersionRange& range) noexcept {
    return std::any_of(range.terms.begin(), range.terms.end(),
                       [](const RangeTerm& term) { return !term.prerelease.empty(); });
}

// The index of the greatest entry that parses as a version and satisfies
// `range`, in one pass; entries that are not versions are passed over.
// Which index wins never depends on the order of the list or on duplicates:
// equal versions have identical texts.
std::optional<std::size_t> find_best_match(std::span<const std::string_view> available, const VersionRange& range) noexcept {
    const MajorWindow window = major_window(range);
    const bool single_major = window.low == window.high;
    const MajorPrefix prefix(window.low);
    const bool takes_prereleases = names_any_prerelease(range);
    std::optional<std::size_t> best_index;
    SemanticVersion best;
    for (std::size_t i = 0; i < available.size(); ++i) {
        Scanner scanner(available[i]);
        std::uint64_t major = window.low;
        if (single_major) {
            if (!prefix.begins(available[i])) continue;
            scanner.advance(prefix.digits());
        } else {
            // Whatever fails here fails the version grammar too: not a version.
            auto read = scanner.read_number();
            if (!read || *read < window.low || *read > window.high) continue;
            if (best_index && *read < best.major) continue;
            major = *read;
        }
        auto version = read_minor_and_patch(scanner, major);
        if (!version) continue;
        if (best_index && std::tie(version->major, version->minor, version->patch) <
                              std::tie(best.major, best.minor, best.patch))
            continue;
        if (!takes_prereleases && scanner.next_is('-')) continue;

        if (!scanner.read_tags(version->prerelease, version->build_metadata) || !scanner.at_end()) continue;
        // Not above the best: it cannot win, whether it matches or not.
        if (best_index && *version <= best) continue;
        if (!range_matches(range, *version)) continue;
        best = *version;
        best_index = i;
    }
    return best_index;
}

}  // namespace

std::optional<std::string> resolve_version(std::span<const std::string_view> available, std::string_view range_text) {
    auto range = parse_range(range_text);
    if (!range) return std::nullopt;
    auto best_index = find_best_match(available, *range);
    if (!best_index) return std::nullopt;
    // The canonical text of a parsed version is the very text it was parsed
    // from, so the winning entry is returned as it stands.
    return std::string(available[*best_index]);
}

}  // namespace quillet
