// GNU sparse map rules: blocks in order, each data block starting on a
// 512-byte boundary of the member's data, never more data than the member holds.
#include "extract/sparse_map.hpp"

#include "extract/tar_header.hpp"
#include "extract/tar_numeric.hpp"
#include "text/utf8.hpp"

namespace quillet {

std::expected<void, ArchiveError> SparseMapCheck::add_entries(std::span<const std::byte> entries) {
    for (std::size_t i = 0; i < entries.size(); i += tar::kSparseEntrySize) {
        if (auto added = add(entries.subspan(i, tar::kSparseEntrySize)); !added) return added;
    }
    return {};
}

std::expected<void, ArchiveError> SparseMapCheck::add(std::span<const std::byte> entry) {
    auto offset_field = entry.first(12);
    auto length_field = entry.subspan(12, 12);
    // An entry whose offset or length field starts with NUL is unused.
    if (offset_field[0] == std::byte{0} || length_field[0] == std::byte{0}) return {};
    auto offset = parse_numeric_field(offset_field);
    if (!offset) return fail(IoFailure::SparseOffsetField, offset.error());
    auto length = parse_numeric_field(length_field);
    if (!length) return fail(IoFailure::SparseLengthField, length.error());

    if (*length != 0 && (size_ - remaining_) % 512 != 0)
        return fail(IoFailure::SparseUnaligned);
    if (*offset < cursor_) return fail(IoFailure::SparseOverlap);
    if (*offset > UINT64_MAX - *length)
        return fail(IoFailure::SparseTooLarge);
    cursor_ = *offset + *length;
    if (*length > remaining_)
        return fail(IoFailure::SparseOverrun);
    remaining_ -= *length;
    return {};
}

std::expected<void, ArchiveError> SparseMapCheck::finish(std::span<const std::byte> real_size_field,
                                                         std::string_view name) const {
    auto real_size = parse_numeric_field(real_size_field);
    if (!real_size)
        return fail(IoFailure::SparseRealSizeField, real_size.error(), utf8_lossy(name));
    if (cursor_ != *real_size) return fail(IoFailure::SparseSizeMismatch);
    if (remaining_ > 0)
        return fail(IoFailure::SparseEntrySizeMismatch);
    return {};
}

}  // namespace quillet
