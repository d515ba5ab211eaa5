// SHA-512 from the host's own library: OpenSSL's libcrypto on Linux (the
// engine behind hashlib there), the system's CNG on Windows, CommonCrypto on
// macOS. One file per host (sha512_openssl.cpp, sha512_cng.cpp,
// sha512_commoncrypto.cpp) for the digest itself; feeding it in steps of
// long work, which a cancelled call stops, is shared (sha512.cpp).
//
// Where the host has an algorithm object, it is looked up once per process
// and shared by every thread; each call hashes with a context of its own.
// The module looks it up when it is loaded (prepare_host_services), before
// any thread can call: a look-up takes the library's own locks, and a
// process forked while another thread holds them would find them held for
// ever in the child.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace quillet::platform {

inline constexpr std::size_t kSha512Size = 64;

// Looks the algorithm up unless that is done; a failure is left for the
// first digest to report.
void prepare_sha512() noexcept;

// The digest of `bytes`, hashed where they lie, or nullopt when the call
// was cancelled meanwhile (platform/cancellation.hpp). Hashing cannot fail
// on input; a host that cannot provide the algorithm at all throws
// std::runtime_error, a broken invariant for the caller.
std::optional<std::array<std::byte, kSha512Size>> sha512(std::span<const std::byte> bytes);

namespace host {

// One digest in progress, with a context of its own: what each host file
// gives sha512.cpp.
class Sha512 {
public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    // At most 2^31 bytes at a time (CNG counts lengths in 32 bits).
    void update(std::span<const std::byte> bytes);
    std::array<std::byte, kSha512Size> finish();

private:
    void* context_;  // the host's own: an OpenSSL digest context, a CNG hash, a CommonCrypto context
};

}  // namespace host

}  // namespace quillet::platform
