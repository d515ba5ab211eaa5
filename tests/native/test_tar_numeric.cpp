// Numeric tar header fields: the reading a word at a time that the usual
// layouts take agrees with the rule read a byte at a time, on random fields
// of every width a header has, weighted toward the bytes writers use.
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "extract/tar_numeric.hpp"
#include "runner.hpp"

namespace {

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The rule: blanks, octal digits, blanks, then NUL or the end; a number
// needs a digit and must fit in 64 bits. Nullopt for no number.
struct Reading {
    bool plain;
    std::size_t digits;
    std::uint64_t value;
};

Reading read_bytewise(const std::vector<std::byte>& field) {
    Reading r{true, 0, 0};
    std::size_t i = 0, n = field.size();
    auto at = [&](std::size_t k) { return std::to_integer<unsigned char>(field[k]); };
    while (i < n && is_blank(at(i))) ++i;
    for (; i < n && at(i) >= '0' && at(i) <= '7'; ++i, ++r.digits) {
        if (r.value > (UINT64_MAX >> 3)) r.plain = false;
        r.value = r.value << 3 | (at(i) - '0');
    }
    while (i < n && is_blank(at(i))) ++i;
    if (i < n && at(i) != 0) r.plain = false;
    return r;
}

std::vector<std::byte> random_field(std::mt19937_64& random, std::size_t width) {
    static const char kBytes[] = "0123456777  \0\0\t\n89x";
    std::vector<std::byte> field(width);
    // Mostly digits first, then a terminator, then anything: the usual shape.
    std::size_t digits = random() % (width + 1);
    for (std::size_t i = 0; i < width; ++i) {
        char c = i < digits && random() % 8 ? static_cast<char>('0' + random() % 8)
                                            : kBytes[random() % (sizeof kBytes - 1)];
        field[i] = static_cast<std::byte>(c);
    }
    if (random() % 16 == 0) field[random() % width] = static_cast<std::byte>(random() % 256);
    return field;
}

}  // namespace

TEST_CASE("numeric tar fields read a word at a time as byte by byte") {
    std::mt19937_64 random(20261215);
    for (std::size_t width : {1, 7, 8, 9, 11, 12, 15, 16, 17, 24}) {
        for (int round = 0; round < 20000; ++round) {
            auto field = random_field(random, width);
            auto expected = read_bytewise(field);
            auto parsed = quillet::parse_numeric_field(std::span<const std::byte>(field));
            bool base256 = field[0] == std::byte{0x80};
            if (!base256) {
                CHECK(parsed.has_value() == (expected.plain && expected.digits > 0));
                if (parsed && expected.plain) CHECK(*parsed == expected.value);
            }
            bool unused_ok = quillet::check_unused_numeric_field(std::span<const std::byte>(field)).has_value();
            bool either_base256 = base256 || field[0] == std::byte{0xFF};
            CHECK(unused_ok == (either_base256 || expected.plain));
        }
    }
}
