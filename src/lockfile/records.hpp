// The lockfile records as read from one document's text. A string is a view
// of that text when it was written without escape sequences, and of the
// Lockfile's own store when it had to be decoded; lists and dependency maps
// are arrays in the store. Reading a document thus costs a few large
// allocations instead of one per string, and a Lockfile is valid only while
// the text it was read from lives (it is read, rendered and dropped within
// one call).
//
// Both maps are kept sorted by the keys' bytes with each key once, so every
// rendering of the same content is the same text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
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
// allocator that frees everything at once, when the Lockfile goes.
class TextStore {
public:
    explicit TextStore(std::size_t expected_bytes) : memory_(std::max<std::size_t>(expected_bytes, 1024)) {}

    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        char* copy = static_cast<char*>(memory_.allocate(text.size(), 1));
        std::memcpy(copy, text.data(), text.size());
        return {copy, text.size()};
    }

    template <class T>
    std::span<const T> keep(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (items.empty()) return {};
        T* copy = static_cast<T*>(memory_.allocate(items.size_bytes(), alignof(T)));
        std::memcpy(static_cast<void*>(copy), items.data(), items.size_bytes());
        return {copy, items.size()};
    }

private:
    std::pmr::monotonic_buffer_resource memory_;
};

struct Lockfile {
    std::uint32_t lockfile_version = 0;
    SortedMap<LockEntry> skills;
    // Whether every string can be written between quotes as it stands. A
    // view of the document always can (reading stops at a quote, a backslash
    // or a control character); only a decoded string may hold one.
    bool plain_strings = true;
    // Behind a pointer, so that the views into it survive moving the Lockfile.
    std::unique_ptr<TextStore> store;
};

}  // namespace quillet
