// Known folders in one hash table, the open ones also in a list by last
// use, so that finding a folder, keeping one and giving up the least
// recently used each take the same few steps however many are kept.
#include "extract/folder_cache.hpp"

#include <utility>

#include "extract/handle_budget.hpp"

namespace quillet {
namespace {

// What the paths of folders no longer open may take, with a share for each
// entry's own bookkeeping: a hostile archive of deep folders with long
// names would otherwise fill memory with paths. Beyond it, closed folders
// are forgotten and found again the careful way.
constexpr std::size_t kKnownBytes = std::size_t{4} << 20;
constexpr std::size_t kEntryBytes = 64;

}  // namespace

FolderCache::FolderCache(std::size_t most_open) : most_(most_open) { open_.reserve(most_); }

FolderCache::~FolderCache() { handle_budget::give_back(places_); }

FolderCache::Found FolderCache::find(Key key) {
    auto found = known_.find(key);
    if (found == known_.end()) return {};
    std::uint32_t place = found->second.place;
    if (place == kNone) return {nullptr, true};
    if (place != newest_) {
        unlink(place);
        link_as_newest(place);
    }
    return {&open_[place].handle, true};
}

platform::Directory* FolderCache::keep(Key key, platform::Directory handle) {
    auto [entry, added] = known_.try_emplace(std::string(key.path));
    if (added) {
        std::size_t bytes = key.path.size() + kEntryBytes;
        entry->second.remembered = known_bytes_ + bytes <= kKnownBytes;
        if (entry->second.remembered) known_bytes_ += bytes;
    }
    auto place = static_cast<std::uint32_t>(open_.size());
    bool room = place < 1 + places_;
    if (!room && place < most_ && handle_budget::take()) {
        ++places_;
        room = true;
    }
    if (room) {
        open_.push_back(OpenFolder{std::move(handle), &*entry, kNone, kNone});
    } else {
        place = oldest_;
        unlink(place);
        closed(open_[place].entry);
        // The handle given up goes out with `handle`.
        std::swap(open_[place].handle, handle);
        open_[place].entry = &*entry;
    }
    entry->second.place = place;
    link_as_newest(place);
    return &open_[place].handle;
}

bool FolderCache::let_go_except(platform::Directory*& in_use) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (&open_[i].handle != in_use) continue;
        std::swap(open_[0], open_[i]);
        in_use = &open_[0].handle;
        kept = 1;
        break;
    }
    if (open_.size() == kept) return false;
    for (std::size_t i = kept; i < open_.size(); ++i) closed(open_[i].entry);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(kept), open_.end());
    newest_ = oldest_ = kNone;
    if (kept) {
        open_[0].entry->second.place = 0;
        link_as_newest(0);
    }
    handle_budget::give_back(places_);
    places_ = 0;
    return true;
}

void FolderCache::unlink(std::uint32_t place) {
    OpenFolder& folder = open_[place];
    (folder.newer == kNone ? newest_ : open_[folder.newer].older) = folder.older;
    (folder.older == kNone ? oldest_ : open_[folder.older].newer) = folder.newer;
}

void FolderCache::link_as_newest(std::uint32_t place) {
    OpenFolder& folder = open_[place];
    folder.newer = kNone;
    folder.older = newest_;
    (newest_ == kNone ? oldest_ : open_[newest_].newer) = place;
    newest_ = place;
}

void FolderCache::closed(Known::value_type* entry) {
    entry->second.place = kNone;
    if (!entry->second.remembered) known_.erase(entry->first);
}

}  // namespace quillet
