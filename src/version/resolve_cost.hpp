// How long resolving a list may take, known before it runs: the call frame
// releases the interpreter lock for longer work, and holds it for shorter
// work, where a release would cost more than it gives other threads.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

namespace quillet {

// Whether resolve_version may run longer than `budget` on these texts,
// whatever they hold: a bound from their count and lengths alone, and the
// number of terms the range can have.
bool resolution_may_exceed(std::span<const std::string_view> available, std::string_view range_text,
                           std::chrono::nanoseconds budget) noexcept;

}  // namespace quillet
