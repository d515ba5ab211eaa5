// The installed check lives in a thread-local: each thread asks only its
// own, so nothing here is shared. Long work reads it once, when it begins.
#include "platform/cancellation.hpp"

namespace quillet::platform {
namespace {

using Clock = std::chrono::steady_clock;

thread_local CancellationCheck* installed = nullptr;

}  // namespace

CancellationScope::CancellationScope(CancellationCheck& check) noexcept : previous_(installed) { installed = &check; }

CancellationScope::~CancellationScope() { installed = previous_; }

bool cancelled_by_signal() { return installed && installed->cancelled(); }

LongWork::LongWork() noexcept : check_(installed) {
    if (check_) next_ask_ = Clock::now() + kAskEvery;
}

bool LongWork::ask_when_due() {
    if (Clock::now() < next_ask_) return false;
    bool cancelled = check_->cancelled();
    // Counted from after the ask, which may have waited for the lock.
    next_ask_ = Clock::now() + kAskEvery;
    return cancelled;
}

}  // namespace quillet::platform
