// Comparison of tags (see tag_order.hpp), from the first byte where the two
// differ: every identifier before it is equal, and only the identifiers
// around it can decide. A long tag costs about what comparing its bytes costs,
// however many identifiers it holds, so a range of long pre-release tags
// matched against a list of long versions stays linear in their lengths.
//
// Numeric identifiers are compared as digit strings, never converted: with
// leading zeros set aside, fewer digits means a smaller number, and at equal
// length the bytes decide. Pre-release identifiers have no leading zeros, so
// the rule for build identifiers ("0" < "00" < "1" < "01") serves both.
#include "version/tag_order.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillet {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Runs of digits are walked eight bytes at a time. In each byte of the
// word, with its top bit set aside: `below` keeps the top bit only where
// the byte is at least "0", `above` sets it where the byte is above "9";
// no lane borrows from or carries into its neighbour.
constexpr std::size_t kWord = sizeof(std::uint64_t);

bool all_digits(const char* bytes) noexcept {
    constexpr std::uint64_t kTop = 0x8080808080808080;
    std::uint64_t word;
    std::memcpy(&word, bytes, kWord);
    std::uint64_t below = (word | kTop) - 0x3030303030303030;
    std::uint64_t above = (word & ~kTop) + 0x4646464646464646;
    return ((~below | above | word) & kTop) == 0;
}

// Where the run of digits that starts at `from` ends.
std::size_t digits_end(std::string_view text, std::size_t from) noexcept {
    while (text.size() - from >= kWord && all_digits(text.data() + from)) from += kWord;
    while (from < text.size() && is_digit(text[from])) ++from;
    return from;
}

// Where the run of digits that ends at `to` starts.
std::size_t digits_start(std::string_view text, std::size_t to) noexcept {
    while (to >= kWord && all_digits(text.data() + to - kWord)) to -= kWord;
    while (to > 0 && is_digit(text[to - 1])) --to;
    return to;
}

std::size_t common_prefix_length(std::string_view a, std::string_view b) noexcept {
    std::size_t length = std::min(a.size(), b.size());
    std::size_t same = 0;
    constexpr std::size_t kChunk = 64;
    while (length - same >= kChunk && std::memcmp(a.data() + same, b.data() + same, kChunk) == 0) same += kChunk;
    // Then a word at a time: the lowest differing bit of the two words lies
    // in the first differing byte when the lowest byte comes first.
    if constexpr (std::endian::native == std::endian::little) {
        for (; length - same >= kWord; same += kWord) {
            std::uint64_t a_word, b_word;
            std::memcpy(&a_word, a.data() + same, kWord);
            std::memcpy(&b_word, b.data() + same, kWord);
            if (a_word != b_word) return same + static_cast<std::size_t>(std::countr_zero(a_word ^ b_word)) / 8;
        }
    }
    while (same < length && a[same] == b[same]) ++same;
    return same;
}

std::string_view without_leading_zeros(std::string_view digits) noexcept {
    std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

std::strong_ordering compare_numeric(std::string_view a, std::string_view b) noexcept {
    std::string_view a_value = without_leading_zeros(a);
    std::string_view b_value = without_leading_zeros(b);
    if (a_value.size() != b_value.size()) return a_value.size() <=> b_value.size();
    if (auto order = a_value.compare(b_value) <=> 0; order != 0) return order;
    // Equal values: the one written with fewer leading zeros ranks lower.
    return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering compare_tags(TagKind kind, std::string_view a, std::string_view b) noexcept {
    std::size_t at = common_prefix_length(a, b);
    if (at == a.size() && at == b.size()) return std::strong_ordering::equal;
    if (a.empty() || b.empty()) {
        // Only one of them is empty. No pre-release ranks above any
        // pre-release; no build metadata ranks below any build metadata.
        bool a_higher = kind == TagKind::Prerelease ? a.empty() : b.empty();
        return a_higher ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // At `at` each tag either ends its identifier (with a "." or its last
    // byte) or goes on with a character the other does not have.
    bool a_stops = at == a.size() || a[at] == '.';
    bool b_stops = at == b.size() || b[at] == '.';
    // An identifier that stops where the other goes on is a proper prefix
    // of it, and ranks lower whether the two are numeric or not ("1" < "10",
    // "0" < "00" among build identifiers, "1" < "1a", "rc" < "rc1").
    if (a_stops != b_stops) return a_stops ? std::strong_ordering::less : std::strong_ordering::greater;
    // Both identifiers end here: the tag that ends has fewer identifiers.
    if (a_stops) return at == a.size() ? std::strong_ordering::less : std::strong_ordering::greater;

    // Both go on with different characters. A letter or "-" in the common
    // part makes both identifiers alphanumeric, compared bytewise: the
    // differing characters decide.
    auto bytewise = static_cast<unsigned char>(a[at]) <=> static_cast<unsigned char>(b[at]);
    std::size_t start = digits_start(a, at);
    if (start > 0 && a[start - 1] != '.') return bytewise;
    std::size_t a_end = digits_end(a, at);
    std::size_t b_end = digits_end(b, at);
    bool a_numeric = a_end == a.size() || a[a_end] == '.';
    bool b_numeric = b_end == b.size() || b[b_end] == '.';
    if (a_numeric && b_numeric) return compare_numeric(a.substr(start, a_end - start), b.substr(start, b_end - start));
    // A numeric identifier ranks below an alphanumeric one.
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return bytewise;
}

}  // namespace quillet
