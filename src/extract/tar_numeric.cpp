// Numeric header fields. Every text quoted back in a failure is made valid
// UTF-8 here, since the field bytes come straight off the wire. Each header
// has eight such fields, so the layout nearly every writer uses is read a
// word at a time first, and the full scan reads whatever else comes.
#include "extract/tar_numeric.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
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

// A byte's worth of `bits` in each of a word's eight bytes.
constexpr std::uint64_t bytes_of(std::uint8_t bits) { return 0x0101010101010101ULL * bits; }

// 0x80 in each byte of `word` that is not zero.
std::uint64_t nonzero_bytes(std::uint64_t word) {
    return (((word & bytes_of(0x7F)) + bytes_of(0x7F)) | word) & bytes_of(0x80);
}

// The number that eight octal digit values make, the first byte the most
// significant digit: pairs of digits, then pairs of pairs, then the halves.
std::uint64_t octal_value(std::uint64_t digits) {
    digits = ((digits & 0x00FF00FF00FF00FFULL) << 3) + ((digits >> 8) & 0x00FF00FF00FF00FFULL);
    digits = ((digits & 0x0000FFFF0000FFFFULL) << 6) + ((digits >> 16) & 0x0000FFFF0000FFFFULL);
    return ((digits & 0xFFFFFFFFULL) << 12) + (digits >> 32);
}

std::uint64_t load_word(const std::byte* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t digit_values(std::uint64_t word) { return word ^ bytes_of('0'); }

// A field in the layout nearly every writer uses: digits from the first
// byte, then spaces, then NUL or the end of the field. Its bytes as two
// words, the second holding those after the first eight and NULs after them.
struct UsualField {
    std::uint64_t word[2];
    std::size_t digits;
};

// Where the bytes of `rest` (those after a field's digits) stop being
// spaces: at a NUL (the field is usual), at another byte (it is not), or
// not within its first `bits` (they may go on in the next word).
enum class AfterDigits { Nul, Other, AllSpaces };
AfterDigits after_digits(std::uint64_t rest, std::size_t bits) {
    std::uint64_t other = nonzero_bytes(rest ^ bytes_of(' '));
    std::size_t at = other ? std::countr_zero(other) & ~7 : 64;
    if (at >= bits) return AfterDigits::AllSpaces;
    return (rest >> at) & 0xFF ? AfterDigits::Other : AfterDigits::Nul;
}

// A field of 8 to 16 bytes in the usual layout, read a word at a time;
// nothing for any other field, which the full scan then reads.
std::optional<UsualField> read_usual(std::span<const std::byte> field) {
    std::size_t n = field.size();
    if (std::endian::native != std::endian::little || n < 8 || n > 16) return std::nullopt;
    UsualField usual{{load_word(field.data()), n > 8 ? load_word(field.data() + n - 8) >> (8 * (16 - n)) : 0}, 0};
    auto not_digits = [](std::uint64_t w) { return nonzero_bytes(digit_values(w) & bytes_of(0xF8)); };
    // A NUL ends the second word at the latest.
    std::size_t w = 0;
    std::uint64_t other = not_digits(usual.word[0]);
    if (!other) other = not_digits(usual.word[w = 1]);
    std::size_t skip = other ? std::countr_zero(other) & ~7 : 64;
    usual.digits = 8 * w + skip / 8;
    // In the second word the NULs after the field's end count as its end.
    AfterDigits after = skip < 64 ? after_digits(usual.word[w] >> skip, w == 0 ? 64 - skip : 64) : AfterDigits::AllSpaces;
    if (after == AfterDigits::AllSpaces && w == 0) after = after_digits(usual.word[1], 64);
    if (after == AfterDigits::Other) return std::nullopt;
    return usual;
}

// The number a usual field's digits make.
std::uint64_t usual_value(const UsualField& usual) {
    // The first `count` digits of a word, moved to its end: zeros lead.
    auto leading = [](std::uint64_t w, std::size_t count) {
        return count ? octal_value(digit_values(w) << (8 * (8 - count))) : 0;
    };
    std::uint64_t value = leading(usual.word[0], std::min<std::size_t>(usual.digits, 8));
    if (usual.digits > 8) value = value << (3 * (usual.digits - 8)) | leading(usual.word[1], usual.digits - 8);
    return value;
}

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
    if (auto usual = read_usual(field); usual && usual->digits > 0) return usual_value(*usual);
    auto scan = scan_octal(field);
    if (scan.plain && scan.digits > 0) return scan.value;
    return std::unexpected(not_a_number(field));
}

std::expected<void, NumericFieldError> check_unused_numeric_field(std::span<const std::byte> field) {
    if (field[0] == std::byte{0x80} || field[0] == std::byte{0xFF}) return {};
    // Empty and blank fields read as zero to the others.
    if (read_usual(field)) return {};
    if (scan_octal(field).plain) return {};
    return std::unexpected(not_a_number(field));
}

}  // namespace quillet
