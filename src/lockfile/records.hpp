// The lockfile records: a `Lockfile` holds its version and one `LockEntry`
// per skill; an entry's permissions are the shared `Permissions` record.
// Both maps are kept sorted by the keys' bytes with each key once, so every
// rendering of the same content is the same text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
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
    // std::string's ordering compares bytes as unsigned char, shorter prefix first.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto out = pairs.begin();
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        auto next = std::next(it);
        if (next != pairs.end() && next->first == it->first) continue;  // a later value wins
        if (out != it) *out = std::move(*it);
        ++out;
    }
    pairs.erase(out, pairs.end());
}

}  // namespace quillet
