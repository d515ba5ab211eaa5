// A thread_local object's destructor runs as its thread ends, while the
// thread's TLS still stands. The list lives in the thread's static TLS,
// which is part of the thread itself: a module's dynamic TLS is freed by
// the loader, and a thread that reuses that memory would look to
// ThreadSanitizer as if it raced with the ended thread's releases.
#include "platform/thread_exit.hpp"

#include <utility>
#include <vector>

namespace quillet::platform {
namespace {

struct Releases {
    std::vector<std::pair<void (*)(void*), void*>> list;
    ~Releases() {
        for (auto [release, object] : list) release(object);
    }
};

#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local Releases releases;

}  // namespace

bool release_at_thread_exit(void (*release)(void*), void* object) noexcept {
    try {
        releases.list.emplace_back(release, object);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace quillet::platform
