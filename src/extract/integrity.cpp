// The integrity string: the host's SHA-512 of the caller's buffer where it
// lies (no copy), then our own Base64.
#include "extract/integrity.hpp"

#include "extract/base64.hpp"
#include "platform/sha512.hpp"

namespace quillet {

std::string compute_integrity(std::span<const std::byte> bytes) {
    auto digest = platform::sha512(bytes);
    std::string out;
    out.reserve(95);
    out.append("sha512-");
    append_base64(digest, out);
    return out;
}

std::expected<std::string, ArchiveError> verify_integrity(std::span<const std::byte> bytes, std::string_view expected) {
    std::string got = compute_integrity(bytes);
    if (got != expected) return std::unexpected(ArchiveError::integrity_mismatch(std::string(expected), std::move(got)));
    return got;
}

}  // namespace quillet
