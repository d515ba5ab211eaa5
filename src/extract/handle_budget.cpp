// The process's count of places left, in one atomic: taking and giving back
// never wait, and nothing here is made under a guard that a fork could
// leave taken in the child.
#include "extract/handle_budget.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/fs.hpp"

namespace quillet::handle_budget {
namespace {

// Before the first call the host's budget is not asked for.
constexpr std::int64_t kNotYetSet = -1;
constinit std::atomic<std::int64_t> places_left{kNotYetSet};

}  // namespace

bool take() {
    std::int64_t left = places_left.load(std::memory_order_relaxed);
    if (left == kNotYetSet) {
        auto budget = static_cast<std::int64_t>(platform::folder_handle_budget());
        // Whoever sets it first sets it for all; `left` is what stands then.
        if (places_left.compare_exchange_strong(left, budget, std::memory_order_relaxed)) left = budget;
    }
    while (left > 0) {
        if (places_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

void give_back(std::size_t places) {
    if (places > 0) places_left.fetch_add(static_cast<std::int64_t>(places), std::memory_order_relaxed);
}

std::size_t most_for_one_call() { return std::max<std::size_t>(platform::folder_handle_budget() / 4, 1); }

}  // namespace quillet::handle_budget
