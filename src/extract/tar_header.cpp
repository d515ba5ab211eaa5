// Header block views and the checksum sum.
#include "extract/tar_header.hpp"

#include <algorithm>
#include <cstring>

namespace quillet::tar {
namespace {

bool field_equals(const Block& block, Field f, const char* text) {
    return std::memcmp(block.data() + f.offset, text, f.size) == 0;
}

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

std::uint64_t header_sum(const Block& block) {
    std::uint64_t sum = 8 * ' ';
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (i >= kChecksum.offset && i < kChecksum.offset + kChecksum.size) continue;
        sum += std::to_integer<std::uint64_t>(block[i]);
    }
    return sum;
}

std::string_view header_name(const Block& block, std::string& joined) {
    std::string_view name = up_to_nul(block, kName);
    if (!is_ustar(block)) return name;
    std::string_view prefix = up_to_nul(block, kPrefix);
    if (prefix.empty()) return name;
    joined.assign(prefix);
    joined.push_back('/');
    joined.append(name);
    return joined;
}

}  // namespace quillet::tar
