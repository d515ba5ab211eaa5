// SHA-512 from the host's own library: OpenSSL's libcrypto on Linux (the
// engine behind hashlib there), the system's CNG on Windows. One file per
// host: sha512_openssl.cpp, sha512_cng.cpp.
//
// The algorithm is looked up once per process, on first use, and shared by
// every thread; each call hashes with a context of its own.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace quillet::platform {

inline constexpr std::size_t kSha512Size = 64;

// The digest of `bytes`, hashed where they lie. Hashing cannot fail on
// input; a host that cannot provide the algorithm at all throws
// std::runtime_error, a broken invariant for the caller.
std::array<std::byte, kSha512Size> sha512(std::span<const std::byte> bytes);

}  // namespace quillet::platform
