// Putting a map's members in key order. Keys are compared as bytes (unsigned,
// a prefix first), and a key given more than once keeps its last value, as a
// reader that assigns in order would.
//
// Why the long path sorts numbers: a map's keys are views into the document,
// scattered over megabytes when the members come out of order, and a sort
// that follows them to compare would miss the cache at every step. Their
// first 24 bytes, taken once into the sort keys, decide nearly every
// comparison (names such as "@team-12/skill-01234" agree in their first
// 16); only keys that agree there are read again.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lockfile/records.hpp"

namespace quillet {

namespace member_order {

// Eight bytes of `key` from `offset` as a big-endian number, zeros past the
// end: such numbers order as the bytes do, up to keys that agree in them.
inline std::uint64_t key_word(std::string_view key, std::size_t offset) {
    std::uint64_t word = 0;
    if (offset + 8 <= key.size()) std::memcpy(&word, key.data() + offset, 8);
    else if (offset < key.size()) std::memcpy(&word, key.data() + offset, key.size() - offset);
    return std::endian::native == std::endian::little ? std::byteswap(word) : word;
}

}  // namespace member_order

template <class Value>
void sort_keeping_last(SortedMap<Value>& members, SortScratch<Value>& scratch) {
    static_assert(std::is_trivially_copyable_v<Value>, "members are moved as plain bytes");
    // Files we wrote are already in order with unique keys: nothing to move.
    auto not_ascending = [](const auto& a, const auto& b) { return !(a.key < b.key); };
    if (std::adjacent_find(members.begin(), members.end(), not_ascending) == members.end()) return;

    auto same_key = [](const auto& a, const auto& b) { return a.key == b.key; };
    if (members.size() <= 16) {
        // An entry's few dependencies: a stable insertion sort, no buffer.
        auto by_key = [](const auto& a, const auto& b) { return a.key < b.key; };
        for (auto it = members.begin() + 1; it != members.end(); ++it)
            std::rotate(std::upper_bound(members.begin(), it, *it, by_key), it, it + 1);
        // The last of equal keys wins.
        auto kept = members.begin();
        for (auto it = members.begin(); it != members.end(); ++it)
            if (it + 1 == members.end() || !same_key(*it, *(it + 1))) *kept++ = *it;
        members.erase(kept, members.end());
        return;
    }

    using member_order::SortKey;
    std::vector<SortKey>& order = scratch.order;
    order.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string_view key = members[i].key;
        order[i] = {{member_order::key_word(key, 0), member_order::key_word(key, 8), member_order::key_word(key, 16)},
                    i};
    }
    // Equal keys stay in document order: the index breaks the tie.
    auto compare = [&](const SortKey& a, const SortKey& b) {
        for (std::size_t w = 0; w < std::size(a.words); ++w)
            if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
        if (auto c = members[a.index].key.compare(members[b.index].key); c != 0) return c < 0;
        return a.index < b.index;
    };
    auto same_words = [](const SortKey& a, const SortKey& b) {
        return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
    };
    std::sort(order.begin(), order.end(), compare);
    SortedMap<Value>& sorted = scratch.sorted;
    sorted.clear();
    sorted.reserve(members.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto& member = members[order[k].index];
        bool superseded = k + 1 < order.size() && same_words(order[k + 1], order[k]) &&
                          same_key(members[order[k + 1].index], member);
        if (!superseded) sorted.push_back(member);  // the last of equal keys wins
    }
    // The old array becomes the scratch of the next sort.
    members.swap(sorted);
}

}  // namespace quillet
