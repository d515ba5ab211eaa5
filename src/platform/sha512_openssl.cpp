// SHA-512 through OpenSSL's EVP interface. The one-shot SHA512() looks the
// algorithm up in the provider tables on every call, which costs as much
// as hashing a kilobyte; here it is fetched once and each digest only makes
// its own context.
#include "platform/sha512.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/published_once.hpp"

namespace quillet::platform {
namespace {

// Kept for the life of the process; a fetched algorithm is read-only and
// may be shared by threads.
PublishedOnce<EVP_MD> algorithm;

const EVP_MD* sha512_algorithm() {
    return algorithm.get([] { return EVP_MD_fetch(nullptr, "SHA512", nullptr); }, EVP_MD_free);
}

[[noreturn]] void fail() { throw std::runtime_error("SHA-512 digest failed in OpenSSL"); }

EVP_MD_CTX* context_of(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

void prepare_sha512() noexcept { sha512_algorithm(); }

host::Sha512::Sha512() {
    const EVP_MD* algorithm = sha512_algorithm();
    if (!algorithm) throw std::runtime_error("SHA-512 is not available from OpenSSL");
    context_ = EVP_MD_CTX_new();
    if (!context_) fail();
    if (EVP_DigestInit_ex2(context_of(context_), algorithm, nullptr) != 1) {
        EVP_MD_CTX_free(context_of(context_));
        fail();
    }
}

host::Sha512::~Sha512() { EVP_MD_CTX_free(context_of(context_)); }

void host::Sha512::update(std::span<const std::byte> bytes) {
    if (EVP_DigestUpdate(context_of(context_), bytes.data(), bytes.size()) != 1) fail();
}

std::array<std::byte, kSha512Size> host::Sha512::finish() {
    std::array<std::byte, kSha512Size> digest;
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_of(context_), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1 ||
        size != kSha512Size)
        fail();
    return digest;
}

}  // namespace quillet::platform
