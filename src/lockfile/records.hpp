// The lockfile records: a `Lockfile` holds its version and one `LockEntry`
// per skill; an entry's permissions are the shared `Permissions` record.
// Both maps are kept sorted by the keys' bytes with each key once, so every
// rendering of the same content is the same text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "permissions/permissions.hpp"

namespace quillet {

// Key/value pairs in ascending byte order of the keys, each key once.
template <class Value>
using SortedMap = std::vector<std::pair<std::string, Value>>;

struct LockEntry {
    std::string resolved;
    std::string integrity;
    Permissions permissions;
    std::optional<double> audit_score;
    SortedMap<std::string> dependencies;
};

struct Lockfile {
    std::uint32_t lockfile_version = 0;
    SortedMap<LockEntry> skills;
};

// Turns pairs in document order into a SortedMap. A key given more than once
// keeps its last value, as a reader that assigns in order would.
template <class Value>
void sort_keeping_last(SortedMap<Value>& pairs) {
    // Files we wrote are already in order with unique keys: nothing to move.
    auto not_ascending = [](const auto& a, const auto& b) { return !(a.first < b.first); };
    if (std::adjacent_find(pairs.begin(), pairs.end(), not_ascending) == pairs.end()) return;

    // Sort the keys with their positions, then move each entry once.
    // string_view compares bytes as unsigned char, a prefix first.
    std::vector<std::pair<std::string_view, std::size_t>> order;
    order.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) order.emplace_back(pairs[i].first, i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SortedMap<Value> sorted;
    sorted.reserve(pairs.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        bool superseded = k + 1 < order.size() && order[k + 1].first == order[k].first;
        if (!superseded) sorted.push_back(std::move(pairs[order[k].second]));  // the last of equal keys wins
    }
    pairs = std::move(sorted);
}

}  // namespace quillet
