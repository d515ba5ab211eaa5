// Numeric header fields. Every text quoted back in a failure is made valid
// UTF-8 here, since the field bytes come straight off the wire.
#include "extract/tar_numeric.hpp"

#include <string_view>

#include "text/utf8.hpp"

namespace quillet {
namespace {

// Unicode White_Space code points, decoded from valid UTF-8 at `s[i]`;
// returns the encoded length or 0 when the character is not white space.
std::size_t whitespace_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    unsigned c0 = b(0);
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
    if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;     // U+1680
    if (c0 == 0xE2 && b(1) == 0x80) {
        unsigned c2 = b(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
    }
    if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character ending at `end`, or 0.
std::size_t whitespace_before(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (whitespace_at(s, end - len) == len) return len;
    }
    return 0;
}

std::string_view trim_whitespace(std::string_view s) {
    std::size_t start = 0, end = s.size();
    while (start < end) {
        std::size_t n = whitespace_at(s.substr(0, end), start);
        if (n == 0) break;
        start += n;
    }
    while (end > start) {
        std::size_t n = whitespace_before(s.substr(0, end), end);
        if (n == 0 || end - n < start) break;
        end -= n;
    }
    return s.substr(start, end - start);
}

std::uint64_t parse_base256(std::span<const std::byte> field) {
    std::uint64_t value = 0;
    std::size_t skip = 1;
    if (field.size() == 8) {
        value = std::to_integer<std::uint64_t>(field[0] ^ std::byte{0x80});
    } else {
        skip = field.size() - 8;  // only the last eight bytes count
    }
    for (std::size_t i = skip; i < field.size(); ++i) value = value << 8 | std::to_integer<std::uint64_t>(field[i]);
    return value;
}

}  // namespace

std::expected<std::uint64_t, NumericFieldError> parse_numeric_field(std::span<const std::byte> field) {
    if (field.empty()) return std::unexpected(NumericFieldError{false, {}});
    if ((field[0] & std::byte{0x80}) != std::byte{0} && field.size() >= 8) return parse_base256(field);

    std::string_view raw(reinterpret_cast<const char*>(field.data()), field.size());
    raw = raw.substr(0, raw.find('\0'));
    if (!is_valid_utf8(raw)) return std::unexpected(NumericFieldError{true, utf8_lossy(raw)});
    std::string_view digits = trim_whitespace(raw);
    std::uint64_t value = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
        if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) {
            ok = false;
            break;
        }
        value = value << 3 | static_cast<std::uint64_t>(c - '0');
    }
    if (!ok) return std::unexpected(NumericFieldError{false, std::string(raw)});
    return value;
}

}  // namespace quillet
