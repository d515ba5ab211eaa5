// SHA-512 from the system's CNG (bcrypt.dll). The algorithm provider is
// opened once per process and shared by every thread, as CNG allows; each
// digest makes its own hash object.
#include "platform/sha512.hpp"

#include <windows.h>
#include <bcrypt.h>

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

BCRYPT_HASH_HANDLE hash_of(void* context) { return static_cast<BCRYPT_HASH_HANDLE>(context); }

}  // namespace

// Windows has no fork; the provider is still opened when the module is
// loaded, as on every host. A failure is reported by the first digest.
void prepare_sha512() noexcept {
    NTSTATUS status = 0;
    sha512_provider(status);
}

host::Sha512::Sha512() {
    NTSTATUS opening = 0;
    BCRYPT_ALG_HANDLE provider = sha512_provider(opening);
    if (!provider) fail("BCryptOpenAlgorithmProvider", opening);
    // Without a buffer of ours, CNG keeps the hash object's memory itself.
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (NTSTATUS status = ::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0); !BCRYPT_SUCCESS(status))
        fail("BCryptCreateHash", status);
    context_ = hash;
}

host::Sha512::~Sha512() { ::BCryptDestroyHash(hash_of(context_)); }

void host::Sha512::update(std::span<const std::byte> bytes) {
    // BCryptHashData does not write through its input pointer despite its type.
    auto* data = const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(bytes.data()));
    if (NTSTATUS status = ::BCryptHashData(hash_of(context_), data, static_cast<ULONG>(bytes.size()), 0);
        !BCRYPT_SUCCESS(status))
        fail("BCryptHashData", status);
}

std::array<std::byte, kSha512Size> host::Sha512::finish() {
    std::array<std::byte, kSha512Size> digest;
    if (NTSTATUS status = ::BCryptFinishHash(hash_of(context_), reinterpret_cast<PUCHAR>(digest.data()), kSha512Size, 0);
        !BCRYPT_SUCCESS(status))
        fail("BCryptFinishHash", status);
    return digest;
}

}  // namespace quillet::platform
