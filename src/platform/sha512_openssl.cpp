// SHA-512 through OpenSSL's EVP interface. The one-shot SHA512() looks the
// algorithm up in the provider tables on every call, which costs as much
// as hashing a kilobyte; here it is fetched once and each call only makes
// its own context.
#include "platform/sha512.hpp"

#include <openssl/evp.h>

#include <memory>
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

struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

void prepare_sha512() noexcept { sha512_algorithm(); }

std::array<std::byte, kSha512Size> sha512(std::span<const std::byte> bytes) {
    const EVP_MD* algorithm = sha512_algorithm();
    if (!algorithm) throw std::runtime_error("SHA-512 is not available from OpenSSL");
    std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
    std::array<std::byte, kSha512Size> digest;
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex2(context.get(), algorithm, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1 ||
        size != kSha512Size)
        throw std::runtime_error("SHA-512 digest failed in OpenSSL");
    return digest;
}

}  // namespace quillet::platform
