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

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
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

    std::string_view raw(reinterpret_cast<const char*>(field.data()), field.size());
    raw = raw.substr(0, raw.find('\0'));
    if (!is_valid_utf8(raw)) return std::unexpected(NumericFieldError{true, utf8_lossy(raw)});
    std::string_view digits = trim_blanks(raw);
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

std::expected<void, NumericFieldError> check_unused_numeric_field(std::span<const std::byte> field) {
    if (field[0] == std::byte{0x80} || field[0] == std::byte{0xFF}) return {};
    std::string_view raw(reinterpret_cast<const char*>(field.data()), field.size());
    if (trim_blanks(raw.substr(0, raw.find('\0'))).empty()) return {};
    if (auto value = parse_numeric_field(field); !value) return std::unexpected(value.error());
    return {};
}

}  // namespace quillet
