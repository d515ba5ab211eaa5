// Cancellation checks: asked only where installed, at once after an
// interrupted system call, during long work once the interval has passed,
// and the outer check back after a nested one.
#include <chrono>
#include <thread>

#include "platform/cancellation.hpp"
#include "runner.hpp"

using namespace native_test;
namespace platform = quillet::platform;

namespace {

// Gives a fixed answer and counts how often it was asked, so a test can tell which installed check
// was consulted.
struct CountingCheck final : platform::CancellationCheck {
    explicit CountingCheck(bool answer) : answer(answer) {}
    bool cancelled() override {
        ++asked;
        return answer;
    }
    bool answer;
    int asked = 0;
};

}  // namespace

TEST_CASE("without an installed check nothing is ever cancelled") {
    platform::LongWork work;
    // Waits past kAskEvery, so the long work would ask by now if any check were installed.
    std::this_thread::sleep_for(platform::kAskEvery + std::chrono::milliseconds(10));
    CHECK(!platform::cancelled_by_signal());
    CHECK(!work.cancelled_after_step());
}

TEST_CASE("an interrupted system call asks the installed check at once") {
    CountingCheck go_on(false), stop(true);
    {
        platform::CancellationScope scope(go_on);
        CHECK(!platform::cancelled_by_signal());
        {
            platform::CancellationScope nested(stop);
            CHECK(platform::cancelled_by_signal());
        }
        CHECK(!platform::cancelled_by_signal());
    }
    CHECK(!platform::cancelled_by_signal());
    // go_on is asked before the nested scope and again after it ends; the call outside both scopes
    // asks neither.
    CHECK_EQ(go_on.asked, 2);
    CHECK_EQ(stop.asked, 1);
}

TEST_CASE("long work asks the check installed when it began, once the interval has passed") {
    CountingCheck go_on(false), stop(true);
    platform::CancellationScope scope(stop);
    platform::LongWork work;
    // Installed after the work began, so it must not be the check that work asks.
    platform::CancellationScope nested(go_on);
    std::this_thread::sleep_for(platform::kAskEvery + std::chrono::milliseconds(10));
    CHECK(work.cancelled_after_step());
    // One step past the interval asks exactly once.
    CHECK_EQ(stop.asked, 1);
    CHECK_EQ(go_on.asked, 0);
}
