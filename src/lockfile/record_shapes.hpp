// The lockfile's records as both readers see them: each record's fields in
// field order, the leading ones it requires, and the phrases that name it in
// failure texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "lockfile/json_reader.hpp"
#include "lockfile/records.hpp"

namespace quillet {

struct RecordShape {
    std::string_view name;          // expected phrase: "struct LockEntry"
    std::string_view array_phrase;  // "struct LockEntry with 5 elements"
    std::span<const std::string_view> keys;  // field order
    std::size_t required_keys;      // the leading keys an object must hold
    std::size_t min_elements;       // the array form's shortest length
};

inline constexpr std::array<std::string_view, 2> kLockfileKeys{"lockfileVersion", "skills"};
inline constexpr std::array<std::string_view, 5> kEntryKeys{"resolved", "integrity", "permissions", "audit_score",
                                                     "dependencies"};
inline constexpr std::array<std::string_view, 3> kPermissionsKeys{"network", "filesystem", "subprocess"};
inline constexpr std::array<std::string_view, 1> kNetworkKeys{"outbound"};
inline constexpr std::array<std::string_view, 2> kFilesystemKeys{"read", "write"};

inline constexpr RecordShape kLockfileShape{"struct Lockfile", "struct Lockfile with 2 elements", kLockfileKeys, 2, 2};
// An entry's dependencies may be left out, as a key or as the last element.
inline constexpr RecordShape kEntryShape{"struct LockEntry", "struct LockEntry with 5 elements", kEntryKeys, 3, 4};
inline constexpr RecordShape kPermissionsShape{"struct Permissions", "struct Permissions with 3 elements",
                                        kPermissionsKeys, 0, 3};
inline constexpr RecordShape kNetworkShape{"struct NetworkPermissions", "struct NetworkPermissions with 1 element",
                                    kNetworkKeys, 0, 1};
inline constexpr RecordShape kFilesystemShape{"struct FilesystemPermissions",
                                       "struct FilesystemPermissions with 2 elements", kFilesystemKeys, 0, 2};

// A LockEntry's field, read by a reader's own routines: both readers fill
// an entry alike.
template <class Reader>
bool read_entry_field(Reader& in, LockEntry& out, std::size_t field) {
    switch (field) {
        case 0: return in.string(out.resolved);
        case 1: return in.string(out.integrity);
        case 2: return in.permissions(out.permissions);
        case 3: return in.optional(out.audit_score, [&](double& score) { return in.audit_score(score); });
        default: return in.dependencies(out.dependencies);
    }
}

// The values of "lockfileVersion": the unsigned integers that fit 32 bits.
inline bool is_version(const JsonNumber& number) {
    return number.kind == JsonNumber::Kind::Unsigned && number.unsigned_value <= UINT32_MAX;
}

// Whether a key read from a document is the record's key `name`. The names
// are 4 to 15 bytes long: two words that may overlap compare them whole,
// which beats a call to memcmp for each of the many keys of a document.
inline bool is_key(std::string_view name, std::string_view key) {
    std::size_t n = name.size();
    if (key.size() != n) return false;
    if (n < 8 || n > 16) return name == key;
    auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    return word(name.data()) == word(key.data()) && word(name.data() + n - 8) == word(key.data() + n - 8);
}

// The field named `key`, or keys.size() for an unknown key. Documents list
// the fields in order, so the search starts at the one after the last found.
inline std::size_t find_field(const RecordShape& shape, std::string_view key, std::size_t next_field) {
    const std::size_t count = shape.keys.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t field = next_field + k < count ? next_field + k : next_field + k - count;
        if (is_key(shape.keys[field], key)) return field;
    }
    return count;
}

}  // namespace quillet
