// SHA-512 from the host's own library: OpenSSL's libcrypto on Linux (the
// engine behind hashlib there), the system's CNG on Windows. One file per
// host: sha512_openssl.cpp, sha512_cng.cpp.
//
// The algorithm is looked up once per process and shared by every thread;
// each call hashes with a context of its own. The module looks it up when
// it is loaded (prepare_host_services), before any thread can call: a look-up
// takes the library's own locks, and a process forked while another thread
// holds them would find them held for ever in the child.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace quillet::platform {

inline constexpr std::size_t kSha512Size = 64;

// Looks the algorithm up unless that is done; a failure is left for the
// first digest to report.
void prepare_sha512() noexcept;

// The digest of `bytes`, hashed where they lie. Hashing cannot fail on
// input; a host that cannot provide the algorithm at all throws
// std::runtime_error, a broken invariant for the caller.
std::array<std::byte, kSha512Size> sha512(std::span<const std::byte> bytes);

}  // namespace quillet::platform
