// Numeric header fields. Every text quoted back in a failure is made valid
// UTF-8 here, since the field bytes come straight off the wire.
#include "extract/tar_numeric.hpp"

#include <optional>
#include <string_view>

#include "text/utf8.hpp"

namespace quillet {
namespace {

// The C locale's white space: the only kind other tar readers skip
// around the digits.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The layout every writer uses, read in one pass: blanks, octal digits,
// blanks, then NUL or the end of the field. `plain` is false for anything
// else, and for digits that overflow 64 bits.
struct OctalScan {
    bool plain = true;
    std::size_t digits = 0;
    std::uint64_t value = 0;
};

OctalScan scan_octal(std::span<const std::byte> field) {
    OctalScan scan;
    std::size_t i = 0, n = field.size();
    auto at = [&](std::size_t k) { return static_cast<char>(field[k]); };
    while (i < n && is_blank(at(i))) ++i;
    for (; i < n && at(i) >= '0' && at(i) <= '7'; ++i, ++scan.digits) {
        if (scan.value > (UINT64_MAX >> 3)) scan.plain = false;
        scan.value = scan.value << 3 | static_cast<std::uint64_t>(at(i) - '0');
    }
    while (i < n && is_blank(at(i))) ++i;
    if (i < n && at(i) != '\0') scan.plain = false;
    return scan;
}

// What a field that is no number says about itself: its text up to the
// first NUL, made valid UTF-8.
NumericFieldError not_a_number(std::span<const std::byte> field) {
    std::string_view raw(reinterpret_cast<const char*>(field.data()), field.size());
    raw = raw.substr(0, raw.find('\0'));
    if (!is_valid_utf8(raw)) return NumericFieldError{true, utf8_lossy(raw)};
    return NumericFieldError{false, std::string(raw)};
}

// The positive base-256 form after its 0x80 first byte: a big-endian
// number. Other readers take every byte after the first, so a number that
// does not fit in 64 bits is no number here.
std::optional<std::uint64_t> parse_base256(std::span<const std::byte> field) {
    std::uint64_t value = 0;
    for (std::byte b : field.subspan(1)) {
        if (value >> 56 != 0) return std::nullopt;
        value = value << 8 | std::to_integer<std::uint64_t>(b);
    }
    return value;
}

}  // namespace

std::expected<std::uint64_t, NumericFieldError> parse_numeric_field(std::span<const std::byte> field) {
    if (field.empty()) return std::unexpected(NumericFieldError{false, {}});
    if (field[0] == std::byte{0x80}) {
        if (auto value = parse_base256(field)) return *value;
    }
    auto scan = scan_octal(field);
    if (scan.plain && scan.digits > 0) return scan.value;
    return std::unexpected(not_a_number(field));
}

std::expected<void, NumericFieldError> check_unused_numeric_field(std::span<const std::byte> field) {
    if (field[0] == std::byte{0x80} || field[0] == std::byte{0xFF}) return {};
    // Empty and blank fields read as zero to the others.
    if (scan_octal(field).plain) return {};
    return std::unexpected(not_a_number(field));
}

}  // namespace quillet
