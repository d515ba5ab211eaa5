// SHA-512 from OpenSSL's one-shot digest (hashes the caller's buffer where it
// lies, no copy), then our own Base64.
#include "extract/integrity.hpp"

#include <openssl/sha.h>

#include <array>

#include "extract/base64.hpp"

namespace quillet {

std::string compute_integrity(std::span<const std::byte> bytes) {
    std::array<unsigned char, SHA512_DIGEST_LENGTH> digest;
    SHA512(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    std::string out;
    out.reserve(95);
    out.append("sha512-");
    append_base64(std::as_bytes(std::span(digest)), out);
    return out;
}

std::expected<std::string, ArchiveError> verify_integrity(std::span<const std::byte> bytes, std::string_view expected) {
    std::string got = compute_integrity(bytes);
    if (got != expected) return std::unexpected(ArchiveError::integrity_mismatch(std::string(expected), std::move(got)));
    return got;
}

}  // namespace quillet
