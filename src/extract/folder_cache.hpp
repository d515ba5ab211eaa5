// The folders one extraction knows beneath its destination, by path: those
// it has opened or made there, and among them the few whose handles it
// keeps open, the least recently used given up first. How many it keeps
// open is shared out among the calls running at once (handle_budget).
//
// Knowing that a folder stands lets a file in it be created by its path
// from an open ancestor, and the folder be opened without first trying to
// make it. That is a hint, never a promise (another process may have
// removed or replaced the folder since): whoever takes it does the step
// the careful way when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.hpp"

namespace quillet {

class FolderCache {
public:
    // A folder's path beneath the destination with its hash, worked out a
    // component at a time as the path is formed: the hash of "" is kNoPath,
    // and each byte appended goes through hash_more.
    struct Key {
        std::string_view path;
        std::size_t hash;
    };
    static constexpr std::size_t kNoPath = 14695981039346656037ULL;
    static std::size_t hash_more(std::size_t hash, std::string_view bytes) {
        for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        return hash;
    }

    // Keeps at most `most_open` handles open.
    explicit FolderCache(std::size_t most_open);
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    struct Found {
        platform::Directory* open = nullptr;  // its handle, when kept open
        bool known = false;
    };
    // What is known of the folder at `key`; an open one counts as used now.
    Found find(Key key);

    // Keeps `handle`, the folder at `key` just opened (which was not open),
    // as used now: in a place of the call's own or one taken from the
    // budget, or else in place of the least recently used folder. Handles in
    // use by the caller were used last, so they are never the ones given up.
    platform::Directory* keep(Key key, platform::Directory handle);

    // Closes every open folder but `in_use` (nullptr or the destination's
    // handle for none) and gives their places back; false when there was
    // nothing to close. `in_use` is updated where it moves.
    bool let_go_except(platform::Directory*& in_use);

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct KeyHash {
        using is_transparent = void;
        // Not noexcept: the table then keeps each entry's hash, and a
        // look-up compares hashes before it compares paths.
        std::size_t operator()(const Key& key) const { return key.hash; }
        std::size_t operator()(std::string_view path) const { return hash_more(kNoPath, path); }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const Key& a, std::string_view b) const { return a.path == b; }
        bool operator()(std::string_view a, const Key& b) const { return a == b.path; }
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    struct Entry {
        std::uint32_t place = kNone;  // in open_, when open
        bool remembered = true;       // kept once closed
    };
    using Known = std::unordered_map<std::string, Entry, KeyHash, KeyEqual>;

    struct OpenFolder {
        platform::Directory handle;
        Known::value_type* entry;
        std::uint32_t newer, older;  // neighbours in the order of use
    };

    void unlink(std::uint32_t place);
    void link_as_newest(std::uint32_t place);
    // The folder of `entry` is no longer open; one not remembered is forgotten.
    void closed(Known::value_type* entry);

    Known known_;
    std::size_t known_bytes_ = 0;
    // One place of the call's own, so that it always keeps the folder it
    // works in, and places_ more from the process's budget.
    std::size_t most_;
    std::size_t places_ = 0;
    std::vector<OpenFolder> open_;  // at most most_, never reallocated
    std::uint32_t newest_ = kNone, oldest_ = kNone;
};

}  // namespace quillet
