// The memory behind the records: kept from one document to the next, and
// given back whole when its owner says so.
#include "lockfile/records.hpp"

namespace quillet {

// Small documents share one block of this size at least.
constexpr std::size_t kSmallestBlock = 1024;

void TextStore::reset(std::size_t expected_bytes) {
    std::size_t wanted = std::max({expected_bytes, held_, kSmallestBlock});
    if (blocks_.size() != 1 || room_ < wanted) {
        blocks_.clear();
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(wanted));
        room_ = held_ = wanted;
    }
    used_ = 0;
}

void TextStore::release() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    room_ = used_ = held_ = 0;
}

void* TextStore::allocate_in_new_block(std::size_t size, std::size_t alignment) {
    // Each new block at least doubles the store: few blocks for any document.
    std::size_t room = std::max({size + alignment, held_, kSmallestBlock});
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(room));
    room_ = room;
    held_ += room;
    used_ = 0;
    return allocate(size, alignment);
}

void Lockfile::clear(std::size_t text_bytes) {
    lockfile_version = 0;
    skills.clear();
    plain_strings = true;
    // Sized for a usual document, whose entries take a few hundred bytes of
    // text each; it grows if it must.
    store.reset(text_bytes / 4);
}

void Lockfile::release() {
    skills = SortedMap<LockEntry>();
    store.release();
    skill_order = SortScratch<LockEntry>();
}

std::size_t Lockfile::capacity() const {
    return skills.capacity() * sizeof(skills[0]) + store.capacity() +
           skill_order.order.capacity() * sizeof(member_order::SortKey) +
           skill_order.sorted.capacity() * sizeof(skills[0]);
}

}  // namespace quillet
