// SHA-512 in steps: a large buffer is hashed a mebibyte at a time (about
// 2 ms), each step a step of long work, so that a cancelled call stops
// within one.
#include "platform/sha512.hpp"

#include <algorithm>

#include "platform/cancellation.hpp"

namespace quillet::platform {
namespace {

constexpr std::size_t kStep = std::size_t{1} << 20;
static_assert(kStep <= std::size_t{1} << 31, "a step is one update of the host's digest");

}  // namespace

std::optional<std::array<std::byte, kSha512Size>> sha512(std::span<const std::byte> bytes) {
    host::Sha512 digest;
    LongWork long_work;
    for (std::size_t at = 0; at < bytes.size(); at += kStep) {
        if (long_work.cancelled_after_step()) return std::nullopt;
        digest.update(bytes.subspan(at, std::min(kStep, bytes.size() - at)));
    }
    return digest.finish();
}

}  // namespace quillet::platform
