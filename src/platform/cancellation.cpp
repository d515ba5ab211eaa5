// The installed check and its clock live in one thread-local record: each
// thread asks only its own check, so nothing here is shared.
#include "platform/cancellation.hpp"

namespace quillet::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Installed {
    CancellationCheck* check = nullptr;
    std::size_t until_clock = 0;  // bytes of work before the next reading
    Clock::time_point next_ask;
};

thread_local Installed installed;

void install(CancellationCheck* check) {
    installed.check = check;
    installed.until_clock = kClockEvery;
    if (check) installed.next_ask = Clock::now() + kAskEvery;
}

}  // namespace

CancellationScope::CancellationScope(CancellationCheck& check) noexcept : previous_(installed.check) { install(&check); }

CancellationScope::~CancellationScope() { install(previous_); }

bool cancelled_by_signal() { return installed.check && installed.check->cancelled(); }

bool cancelled_after(std::size_t amount) {
    Installed& state = installed;
    if (!state.check) return false;
    if (amount < state.until_clock) {
        state.until_clock -= amount;
        return false;
    }
    state.until_clock = kClockEvery;
    if (Clock::now() < state.next_ask) return false;
    bool cancelled = state.check->cancelled();
    // From after the ask: taking the lock back may have waited.
    state.next_ask = Clock::now() + kAskEvery;
    return cancelled;
}

}  // namespace quillet::platform
