// GNU sparse map rules: blocks in order, each data block starting on a
// 512-byte boundary of the member's data, never more data than the member holds.
#include "extract/sparse_map.hpp"

#include "extract/tar_numeric.hpp"
#include "text/utf8.hpp"

namespace quillet {

std::expected<void, ArchiveError> SparseMapCheck::add(std::span<const std::byte> entry) {
    auto offset_field = entry.first(12);
    auto length_field = entry.subspan(12, 12);
    // An entry whose offset or length field starts with NUL is unused.
    if (offset_field[0] == std::byte{0} || length_field[0] == std::byte{0}) return {};
    auto offset = parse_numeric_field(offset_field);
    if (!offset) return std::unexpected(ArchiveError::io(offset.error() + " when getting offset from sparse header"));
    auto length = parse_numeric_field(length_field);
    if (!length) return std::unexpected(ArchiveError::io(length.error() + " when getting length from sparse header"));

    if (*length != 0 && (size_ - remaining_) % 512 != 0)
        return std::unexpected(ArchiveError::io("previous block in sparse file was not aligned to 512-byte boundary"));
    if (*offset < cursor_) return std::unexpected(ArchiveError::io("out of order or overlapping sparse blocks"));
    if (*offset > UINT64_MAX - *length)
        return std::unexpected(ArchiveError::io("more bytes listed in sparse file than u64 can hold"));
    cursor_ = *offset + *length;
    if (*length > remaining_)
        return std::unexpected(ArchiveError::io("sparse file consumed more data than the header listed"));
    remaining_ -= *length;
    return {};
}

std::expected<void, ArchiveError> SparseMapCheck::finish(std::span<const std::byte> real_size_field,
                                                         std::string_view name) const {
    auto real_size = parse_numeric_field(real_size_field);
    if (!real_size)
        return std::unexpected(ArchiveError::io(real_size.error() + " when getting real_size for " + utf8_lossy(name)));
    if (cursor_ != *real_size) return std::unexpected(ArchiveError::io("mismatch in sparse file chunks and size in header"));
    if (remaining_ > 0)
        return std::unexpected(ArchiveError::io("mismatch in sparse file chunks and entry size in header"));
    return {};
}

}  // namespace quillet
