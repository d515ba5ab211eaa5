// Validation of a GNU sparse member's map, one entry at a time: nothing of
// the map is kept beyond the running offset and the data still unlisted.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "extract/archive_error.hpp"

namespace quillet {

class SparseMapCheck {
public:
    // `data_length`: the member's data length in the archive.
    explicit SparseMapCheck(std::uint64_t data_length) : size_(data_length), remaining_(data_length) {}

    // The entries of one map field (the header's four, or an extension
    // block's 21), each 24 bytes: an offset field and a length field.
    std::expected<void, ArchiveError> add_entries(std::span<const std::byte> entries);

    // After the last entry: the map must end at the header's real size and
    // account for all of the member's data. `name` is quoted in a field error.
    std::expected<void, ArchiveError> finish(std::span<const std::byte> real_size_field, std::string_view name) const;

private:
    std::expected<void, ArchiveError> add(std::span<const std::byte> entry);

    std::uint64_t size_;
    std::uint64_t cursor_ = 0;
    std::uint64_t remaining_;
};

}  // namespace quillet
