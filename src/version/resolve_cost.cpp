// The bound behind resolution_may_exceed. Its rates are the slowest seen on
// the slowest inputs found, on an x86-64 server core shared with other work,
// rounded up: every entry a version above the best so far that the range
// takes (so each one is read in full, compared with the best and matched
// against every term), pre-release tags compared with every term's, and
// tags that share long prefixes with the terms'. Typical lists resolve about
// ten times faster than the bound says: most entries are passed over from
// their first bytes.
#include "version/resolve_cost.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "version/range.hpp"

namespace quillet {
namespace {

// Nanoseconds, or nanoseconds for 16 bytes where a rate is per byte.
constexpr std::uint64_t kPerEntry = 50;
constexpr std::uint64_t kPerEntryAndTerm = 20;
constexpr std::uint64_t kPer16EntryBytes = 32;          // reading tags
constexpr std::uint64_t kPer16ComparedBytesAndTerm = 4;  // a tag against a term's
constexpr std::uint64_t kPer16RangeBytes = 32;          // parsing the range

}  // namespace

bool resolution_may_exceed(std::span<const std::string_view> available, std::string_view range_text,
                           std::chrono::nanoseconds budget) noexcept {
    std::uint64_t entries = available.size();
    auto limit = static_cast<std::uint64_t>(budget.count());
    // The cheapest parts first: a count or a range long enough alone is
    // answered before the range or the entries are read through.
    std::uint64_t work = entries * (kPerEntry + kPerEntryAndTerm) + range_text.size() * kPer16RangeBytes / 16;
    if (work > limit) return true;
    // Terms are separated by commas, and a range has at most 32 of them.
    auto terms = std::min<std::uint64_t>(kMaxRangeTerms, 1 + std::count(range_text.begin(), range_text.end(), ','));
    work += entries * kPerEntryAndTerm * (terms - 1);
    if (work > limit) return true;

    std::uint64_t bytes = 0;
    for (std::string_view entry : available) bytes += entry.size();
    // A tag compares against a term's no further than the shorter of the two.
    std::uint64_t compared = std::min(bytes, entries * range_text.size());
    work += bytes * kPer16EntryBytes / 16 + compared * terms * kPer16ComparedBytesAndTerm / 16;
    return work > limit;
}

}  // namespace quillet
