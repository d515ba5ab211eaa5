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

bool holds_no_data(const Block& block) {
    switch (type_flag(block)) {
        case type::kCharacterDevice:
        case type::kBlockDevice:
        case type::kDirectory:
        case type::kFifo: return true;
        case type::kRegularOld: return up_to_nul(block, kName).ends_with('/');
        default: return false;
    }
}

std::uint64_t header_sum(const Block& block) {
    // All 512 bytes in one branch-free loop the compiler vectorises, then
    // the checksum field's own bytes traded for the spaces it counts as.
    std::uint32_t sum = 0;
    for (std::byte b : block) sum += std::to_integer<std::uint32_t>(b);
    for (std::byte b : field(block, kChecksum)) sum -= std::to_integer<std::uint32_t>(b);
    return sum + kChecksum.size * ' ';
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
