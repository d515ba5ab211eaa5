// The two scans that reading and rendering spend most of their time in:
// finding the byte that ends a plain run of string text (the quote, the
// backslash, a control character U+0000 to U+001F), and the end of a run of
// whitespace (indentation, mostly). Sixteen bytes at a time with SSE2, which
// every x86-64 processor has; eight at a time elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

inline bool is_string_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
inline bool is_json_whitespace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The index of the first special byte in data[0, size), or size.
inline std::size_t find_string_special(const char* data, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    for (; i + 16 <= size; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Unsigned min: a byte at or below 0x1F equals its minimum with 0x1F.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            std::uint64_t quote_bits = word ^ (kOnes * '"');
            std::uint64_t backslash_bits = word ^ (kOnes * '\\');
            // A byte's high bit is set where it is zero (after the xor) or below
            // 0x20; the lowest flagged byte is always a true match.
            std::uint64_t hits = ((quote_bits - kOnes) & ~quote_bits) | ((backslash_bits - kOnes) & ~backslash_bits) |
                                 ((word - kOnes * 0x20) & ~word);
            hits &= kHighs;
            if (hits) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        }
    }
    for (; i < size; ++i)
        if (is_string_special(static_cast<unsigned char>(data[i]))) return i;
    return size;
}

// The index of the first byte in data[0, size) that is not whitespace, or size.
inline std::size_t find_non_whitespace(const char* data, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= size; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, line_feed)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, tab)));
        if (unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF)
            return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; i < size; ++i)
        if (!is_json_whitespace(static_cast<unsigned char>(data[i]))) return i;
    return size;
}

}  // namespace quillet
