// SHA-512 from the system's CNG (bcrypt.dll). The algorithm provider is
// opened once per process and shared by every thread, as CNG allows; each
// call makes its own hash object. CNG takes lengths as 32-bit counts, so
// larger buffers are fed in chunks.
#include "platform/sha512.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/published_once.hpp"

namespace quillet::platform {
namespace {

[[noreturn]] void fail(const char* step, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("SHA-512 from CNG failed in ") + step + " (status " + code + ")");
}

// Kept for the life of the process: CNG lets every thread share it.
PublishedOnce<void> opened_provider;

// The provider, or null with the status of the opening that failed.
BCRYPT_ALG_HANDLE sha512_provider(NTSTATUS& status) {
    return opened_provider.get(
        [&] {
            BCRYPT_ALG_HANDLE handle = nullptr;
            status = ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA512_ALGORITHM, nullptr, 0);
            return BCRYPT_SUCCESS(status) ? handle : nullptr;
        },
        [](BCRYPT_ALG_HANDLE handle) { ::BCryptCloseAlgorithmProvider(handle, 0); });
}

class Hash {
public:
    explicit Hash(BCRYPT_ALG_HANDLE provider) {
        // Without a buffer of ours, CNG keeps the hash object's memory itself.
        if (NTSTATUS status = ::BCryptCreateHash(provider, &handle_, nullptr, 0, nullptr, 0, 0); !BCRYPT_SUCCESS(status))
            fail("BCryptCreateHash", status);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() { ::BCryptDestroyHash(handle_); }
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

// Windows has no fork; the provider is still opened when the module is
// loaded, as on every host. A failure is reported by the first digest.
void prepare_sha512() noexcept {
    NTSTATUS status = 0;
    sha512_provider(status);
}

std::array<std::byte, kSha512Size> sha512(std::span<const std::byte> bytes) {
    NTSTATUS opening = 0;
    BCRYPT_ALG_HANDLE provider = sha512_provider(opening);
    if (!provider) fail("BCryptOpenAlgorithmProvider", opening);
    Hash hash(provider);
    // BCryptHashData does not write through its input pointer despite its type.
    auto* data = const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(bytes.data()));
    for (std::size_t left = bytes.size(); left > 0;) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(left, 0x80000000u));
        if (NTSTATUS status = ::BCryptHashData(hash.get(), data, chunk, 0); !BCRYPT_SUCCESS(status))
            fail("BCryptHashData", status);
        data += chunk;
        left -= chunk;
    }
    std::array<std::byte, kSha512Size> digest;
    if (NTSTATUS status = ::BCryptFinishHash(hash.get(), reinterpret_cast<PUCHAR>(digest.data()), kSha512Size, 0);
        !BCRYPT_SUCCESS(status))
        fail("BCryptFinishHash", status);
    return digest;
}

}  // namespace quillet::platform
