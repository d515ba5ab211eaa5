// The lockfile records as read from one document's text. A string is a view
// of that text when it was written without escape sequences, and of the
// Lockfile's own store when it had to be decoded; lists and dependency maps
// are arrays in the store. Reading a document thus costs a few large
// allocations instead of one per string, and a Lockfile is valid only while
// the text it was read from lives (it is read and rendered within one call,
// and emptied for the next document).
//
// Both maps are kept sorted by the keys' bytes with each key once, so every
// rendering of the same content is the same text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "permissions/permissions.hpp"

namespace quillet {

template <class Value>
struct MapMember {
    std::string_view key;
    Value value;
};

// Members in ascending byte order of the keys, each key once.
template <class Value>
using SortedMap = std::vector<MapMember<Value>>;

using Dependency = MapMember<std::string_view>;

struct LockEntry {
    std::string_view resolved;
    std::string_view integrity;
    PermissionsView permissions;
    std::optional<double> audit_score;
    std::span<const Dependency> dependencies;  // ascending by name, each name once
};

// Where decoded strings and the arrays of lists and maps live: a bump
// allocator whose memory is reused from one document to the next. A document
// that outgrows it takes further blocks; emptying the store then joins them
// into one block of their total size, so a thread that reads documents of
// one size allocates only for the first.
class TextStore {
public:
    // Empties the store for a document expected to need `expected_bytes`.
    void reset(std::size_t expected_bytes);
    // Gives all of its memory back.
    void release();
    std::size_t capacity() const { return held_; }

    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        char* copy = static_cast<char*>(allocate(text.size(), 1));
        std::memcpy(copy, text.data(), text.size());
        return {copy, text.size()};
    }

    template <class T>
    std::span<const T> keep(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (items.empty()) return {};
        T* copy = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
        std::memcpy(static_cast<void*>(copy), items.data(), items.size_bytes());
        return {copy, items.size()};
    }

private:
    void* allocate(std::size_t size, std::size_t alignment) {
        std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
        if (start + size > room_) return allocate_in_new_block(size, alignment);
        used_ = start + size;
        return blocks_.back().get() + start;
    }
    void* allocate_in_new_block(std::size_t size, std::size_t alignment);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;  // the last one is being filled
    std::size_t room_ = 0;  // the size of the last block
    std::size_t used_ = 0;  // its bytes given out
    std::size_t held_ = 0;  // the size of all blocks
};

namespace member_order {
// The first 24 bytes of a member's key, which decide nearly every
// comparison (member_order.hpp), and the member's place in the document.
struct SortKey {
    std::uint64_t words[3];
    std::size_t index;
};
}  // namespace member_order

// What putting a map's members in order reuses from one map to the next.
template <class Value>
struct SortScratch {
    std::vector<member_order::SortKey> order;
    SortedMap<Value> sorted;
};

struct Lockfile {
    std::uint32_t lockfile_version = 0;
    SortedMap<LockEntry> skills;
    // Whether every string can be written between quotes as it stands. A
    // view of the document always can (reading stops at a quote, a backslash
    // or a control character); only a decoded string may hold one.
    bool plain_strings = true;
    TextStore store;
    // Kept with the records, so that a thread reading one document after
    // another sorts its skills without allocating.
    SortScratch<LockEntry> skill_order;

    // Empties the records for a document of `text_bytes`, keeping their memory.
    void clear(std::size_t text_bytes);
    // Gives all of their memory back.
    void release();
    // The memory they hold.
    std::size_t capacity() const;
};

}  // namespace quillet
