// The releases run from a fiber-local storage callback, which the system
// calls with the thread's value as the thread ends, before the module's
// emulated TLS is freed or not: the callback reads nothing but its value.
#include "platform/thread_exit.hpp"

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

namespace quillet::platform {
namespace {

using Releases = std::vector<std::pair<void (*)(void*), void*>>;

void WINAPI run_releases(void* value) {
    std::unique_ptr<Releases> releases(static_cast<Releases*>(value));
    for (auto [release, object] : *releases) release(object);
}

// One slot for the process, kept for its life.
DWORD releases_slot() {
    static const DWORD slot = FlsAlloc(run_releases);
    return slot;
}

}  // namespace

bool release_at_thread_exit(void (*release)(void*), void* object) noexcept {
    DWORD slot = releases_slot();
    if (slot == FLS_OUT_OF_INDEXES) return false;
    try {
        auto* releases = static_cast<Releases*>(FlsGetValue(slot));
        if (!releases) {
            auto made = std::make_unique<Releases>();
            if (!FlsSetValue(slot, made.get())) return false;
            releases = made.release();
        }
        releases->emplace_back(release, object);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace quillet::platform
