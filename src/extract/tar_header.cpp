// Header block views and the checksum sum.
#include "extract/tar_header.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::tar {
namespace {

// Compares exactly f.size bytes, so a literal's NUL counts when it falls inside the field:
// "ustar\0" checks six bytes, the last of them NUL.
bool field_equals(const Block& block, Field f, const char* text) {
    return std::memcmp(block.data() + f.offset, text, f.size) == 0;
}

// A field with no NUL is taken whole, because find then returns npos and substr keeps everything.
std::string_view up_to_nul(const Block& block, Field f) {
    std::string_view s(reinterpret_cast<const char*>(block.data() + f.offset), f.size);
    return s.substr(0, s.find('\0'));
}

}  // namespace

bool is_ustar(const Block& block) { return field_equals(block, kMagic, "ustar\0") && field_equals(block, kVersion, "00"); }

bool is_gnu(const Block& block) { return field_equals(block, kMagic, "ustar ") && field_equals(block, kVersion, " \0"); }

bool is_zero(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; });
}

bool holds_no_data(const Block& block) {
    switch (type_flag(block)) {
        case type::kCharacterDevice:
        case type::kBlockDevice:
        case type::kDirectory:
        case type::kFifo: return true;
        // Only the old type flag looks at the name; a '0' member whose name ends in "/" still
        // counts as holding data.
        case type::kRegularOld: return up_to_nul(block, kName).ends_with('/');
        default: return false;
    }
}

std::uint64_t header_sum(const Block& block) {
    // All 512 bytes, then the checksum field's own bytes traded for the
    // spaces it counts as. On x86-64 one instruction sums 16 bytes into two
    // halves (psadbw); elsewhere the compiler vectorises the plain loop.
    std::uint32_t sum = 0;
#if defined(__SSE2__)
    // Each psadbw adds 16 bytes against zero into two 64-bit lanes; 32 loads cover the block.
    __m128i zero = _mm_setzero_si128(), halves = zero;
    for (std::size_t at = 0; at < kBlockSize; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + at));
        halves = _mm_add_epi64(halves, _mm_sad_epu8(bytes, zero));
    }
    // The total is at most 512 × 255 = 130560, so the low 32 bits of each lane hold all of it.
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
#else
    for (std::byte b : block) sum += std::to_integer<std::uint32_t>(b);
#endif
    // These bytes were just added, so the subtraction takes back exactly their share; an all-zero
    // block sums to 8 × 32 = 256.
    for (std::byte b : field(block, kChecksum)) sum -= std::to_integer<std::uint32_t>(b);
    return sum + kChecksum.size * ' ';
}

std::string_view header_name(const Block& block, std::string& joined) {
    std::string_view name = up_to_nul(block, kName);
    // Only ustar magic joins the prefix: GNU headers keep the sparse map and real size in those
    // bytes.
    if (!is_ustar(block)) return name;
    std::string_view prefix = up_to_nul(block, kPrefix);
    if (prefix.empty()) return name;
    joined.assign(prefix);
    joined.push_back('/');
    joined.append(name);
    return joined;
}

}  // namespace quillet::tar
