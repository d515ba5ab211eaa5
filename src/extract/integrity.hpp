// Integrity strings: "sha512-" and the padded Base64 of the SHA-512 digest.
// The expected string is only ever compared, never parsed.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "extract/archive_error.hpp"

namespace quillet {

// The integrity string of `bytes`, hashed in place; always 95 characters.
// A large buffer is hashed as long work: Cancelled when the call is told to
// stop meanwhile.
std::expected<std::string, ArchiveError> compute_integrity(std::span<const std::byte> bytes);

// The computed integrity string when it equals `expected` byte for byte,
// otherwise IntegrityMismatch quoting `expected` as given.
std::expected<std::string, ArchiveError> verify_integrity(std::span<const std::byte> bytes, std::string_view expected);

}  // namespace quillet
