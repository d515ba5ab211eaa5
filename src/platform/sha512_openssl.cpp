// SHA-512 through OpenSSL's EVP interface. The one-shot SHA512() looks the
// algorithm up in the provider tables on every call, which costs as much
// as hashing a kilobyte; here it is fetched once. Making a digest context
// (allocated, zeroed, and wiped when freed) costs a few percent of hashing
// a kilobyte too, so each thread keeps one between digests.
#include "platform/sha512.hpp"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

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

// The context a thread keeps between digests, behind a pointer in the
// thread's static TLS (a module's dynamic TLS, freed by the loader after a
// thread ends, looks to ThreadSanitizer as memory the next thread races
// on). A digest started while another is under way on the same thread (a
// signal handler hashing during a long one) makes a context of its own. A
// forked child keeps the copy of its thread's context, which is its own.
struct ThreadContext {
    EVP_MD_CTX* spare = nullptr;
    ~ThreadContext() { EVP_MD_CTX_free(spare); }
};

#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local ThreadContext thread_context;

}  // namespace

void prepare_sha512() noexcept { sha512_algorithm(); }

host::Sha512::Sha512() {
    const EVP_MD* algorithm = sha512_algorithm();
    if (!algorithm) throw std::runtime_error("SHA-512 is not available from OpenSSL");
    context_ = std::exchange(thread_context.spare, nullptr);
    if (!context_) context_ = EVP_MD_CTX_new();
    if (!context_) fail();
    // On a context used before, this starts afresh without making anything anew.
    if (EVP_DigestInit_ex2(context_of(context_), algorithm, nullptr) != 1) {
        EVP_MD_CTX_free(context_of(context_));
        fail();
    }
}

host::Sha512::~Sha512() {
    if (!thread_context.spare) thread_context.spare = context_of(context_);
    else EVP_MD_CTX_free(context_of(context_));
}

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
