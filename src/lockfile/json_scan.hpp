// Finding the bytes that end a plain run of JSON string text: the quote, the
// backslash and the control characters U+0000 to U+001F. Reading and
// rendering both spend most of their time here, so it looks at eight bytes
// at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillet {

inline bool is_string_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The index of the first special byte in data[0, size), or size.
inline std::size_t find_string_special(const char* data, std::size_t size) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            std::uint64_t quote = word ^ (kOnes * '"');
            std::uint64_t backslash = word ^ (kOnes * '\\');
            // A byte's high bit is set where it is zero (after the xor) or below
            // 0x20; the lowest flagged byte is always a true match.
            std::uint64_t hits = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                 ((word - kOnes * 0x20) & ~word);
            hits &= kHighs;
            if (hits) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        }
    }
    for (; i < size; ++i)
        if (is_string_special(static_cast<unsigned char>(data[i]))) return i;
    return size;
}

}  // namespace quillet
