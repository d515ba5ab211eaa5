// The canonical text of a version. Numbers are written plainly (no sign,
// leading zeros or fill); tags are written back exactly as they were read.
#include <array>
#include <charconv>

#include "version/version.hpp"

namespace quillet {
namespace {

void append_number(std::string& out, std::uint64_t number) {
    std::array<char, 20> digits;  // 18446744073709551615 has twenty
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    out.append(digits.data(), end);
}

}  // namespace

std::string format_version(const SemanticVersion& version) {
    std::string_view prerelease = version.prerelease.text();
    std::string_view build_metadata = version.build_metadata.text();
    std::string out;
    out.reserve(16 + prerelease.size() + build_metadata.size());
    append_number(out, version.major);
    out += '.';
    append_number(out, version.minor);
    out += '.';
    append_number(out, version.patch);
    if (!prerelease.empty()) {
        out += '-';
        out += prerelease;
    }
    if (!build_metadata.empty()) {
        out += '+';
        out += build_metadata;
    }
    return out;
}

}  // namespace quillet
