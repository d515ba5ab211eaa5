// Ending a call early. Long work, and system calls that a signal
// interrupted, ask whether the call running on this thread must stop; the
// answer comes from a check that the caller installs for the call (the
// Python boundary installs one on the thread where the interpreter runs its
// signal handlers). Where none is installed, asking costs one thread-local
// read and the answer is always no.
//
// Work told to stop ends at once with a failure: a system call left
// interrupted fails with the host's own error for that, other work with a
// failure of its own. Whoever installed the check knows why, and reports
// that instead.
#pragma once

#include <chrono>

namespace quillet::platform {

// How long work may run between two asks.
inline constexpr std::chrono::milliseconds kAskEvery{50};

class CancellationCheck {
public:
    // Runs what is pending for this call (for the Python boundary, the
    // signal handlers); true when the call must stop. Once true, stays true.
    virtual bool cancelled() = 0;

protected:
    ~CancellationCheck() = default;
};

// Installs `check` on this thread while it lives. The check it replaced (a
// call made from inside a signal handler, during another call) comes back
// after it.
class CancellationScope {
public:
    explicit CancellationScope(CancellationCheck& check) noexcept;
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    CancellationCheck* previous_;
};

// A system call failed because a signal interrupted it: true when the call
// must stop instead of repeating it. Asks at once; signals are rare.
bool cancelled_by_signal();

// Long work, as one operation sees it: the check installed on this thread
// when the work began. Where none is, each step costs one comparison.
class LongWork {
public:
    LongWork() noexcept;

    // One more step is done: true when the call must stop. A step costs far
    // more than reading the clock (an inflate call, an archive member with
    // the system calls made for it), and the clock is read every step; the
    // check is asked once kAskEvery has passed since the work began or last
    // asked.
    bool cancelled_after_step() { return check_ && ask_when_due(); }

private:
    bool ask_when_due();

    CancellationCheck* check_;
    std::chrono::steady_clock::time_point next_ask_;
};

}  // namespace quillet::platform
