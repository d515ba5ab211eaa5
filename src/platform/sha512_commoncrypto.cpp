// SHA-512 from the system's CommonCrypto (in libSystem on macOS: nothing to
// ship). It has no algorithm object to look up: each digest has a context
// of its own.
#include "platform/sha512.hpp"

#include <CommonCrypto/CommonDigest.h>

namespace quillet::platform {
namespace {

static_assert(CC_SHA512_DIGEST_LENGTH == kSha512Size);

CC_SHA512_CTX* context_of(void* context) { return static_cast<CC_SHA512_CTX*>(context); }

}  // namespace

// Nothing to look up: the digest functions are plain calls into libSystem.
void prepare_sha512() noexcept {}

host::Sha512::Sha512() : context_(new CC_SHA512_CTX) { CC_SHA512_Init(context_of(context_)); }

host::Sha512::~Sha512() { delete context_of(context_); }

// A step is at most 2^31 bytes, which CommonCrypto's 32-bit length holds.
void host::Sha512::update(std::span<const std::byte> bytes) {
    CC_SHA512_Update(context_of(context_), bytes.data(), static_cast<CC_LONG>(bytes.size()));
}

std::array<std::byte, kSha512Size> host::Sha512::finish() {
    std::array<std::byte, kSha512Size> digest;
    CC_SHA512_Final(reinterpret_cast<unsigned char*>(digest.data()), context_of(context_));
    return digest;
}

}  // namespace quillet::platform
