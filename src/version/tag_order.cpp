// Identifier-by-identifier comparison of tags (see tag_order.hpp).
//
// Numeric identifiers are compared as digit strings, never converted: with
// leading zeros set aside, fewer digits means a smaller number, and at equal
// length the bytes decide. Pre-release identifiers have no leading zeros, so
// the rule for build identifiers ("0" < "00" < "1" < "01") serves both.
#include "version/tag_order.hpp"

#include <algorithm>
#include <cstddef>

namespace quillet {
namespace {

bool is_numeric(std::string_view identifier) noexcept {
    return std::all_of(identifier.begin(), identifier.end(), [](char c) { return c >= '0' && c <= '9'; });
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

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) noexcept {
    bool a_numeric = is_numeric(a);
    bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) return compare_numeric(a, b);
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;  // bytewise; a proper prefix ranks lower
}

// The identifier at the front of `rest`, which is advanced past it and its ".".
std::string_view next_identifier(std::string_view& rest) noexcept {
    std::size_t dot = rest.find('.');
    std::string_view identifier = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    return identifier;
}

}  // namespace

std::strong_ordering compare_tags(TagKind kind, std::string_view a, std::string_view b) noexcept {
    if (a == b) return std::strong_ordering::equal;
    if (a.empty() || b.empty()) {
        // Only one of them is empty. No pre-release ranks above any
        // pre-release; no build metadata ranks below any build metadata.
        bool a_higher = kind == TagKind::Prerelease ? a.empty() : b.empty();
        return a_higher ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    while (!a.empty() && !b.empty()) {
        std::string_view a_identifier = next_identifier(a);
        std::string_view b_identifier = next_identifier(b);
        if (auto order = compare_identifiers(a_identifier, b_identifier); order != 0) return order;
    }
    // Every compared identifier is equal: the tag with fewer identifiers is
    // the one that ran out first.
    return !a.empty() <=> !b.empty();
}

}  // namespace quillet
