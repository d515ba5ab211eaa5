// The tar layer: turns the decompressed stream into members, one at a time.
// Extension records (pax "x", GNU "L" and "K") are gathered and applied to
// the member they precede; callers only ever see real members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "extract/archive_error.hpp"
#include "extract/gzip_reader.hpp"
#include "extract/pax_header.hpp"
#include "extract/tar_header.hpp"

namespace quillet {

struct Member {
    std::string_view name;  // resolved name, raw bytes
    tar::Block header;      // the member's own header block
    std::uint64_t size;     // data length: header size field or pax "size"

    char kind() const { return tar::type_flag(header); }
};

class TarReader {
public:
    explicit TarReader(GzipReader& stream) : stream_(stream) {}

    // The next member, or null at the end of the archive. The member stays
    // valid until the next call. Data the caller left unread is skipped.
    std::expected<const Member*, ArchiveError> next();

    // Up to `max` bytes of the current member's data, viewed in the
    // decoder's buffer until the next call; empty when the data is done (or
    // the stream stops short, which the next header read reports).
    std::expected<std::span<const std::byte>, ArchiveError> read_data(std::size_t max);

private:
    // Extension records waiting for the member they describe, each read
    // and parsed once; their data lies in the reader's buffers.
    struct Pending {
        std::optional<PaxHeader> pax;  // viewing pax_data_
        bool long_name = false;        // in long_name_
        bool long_link = false;
        bool any() const { return pax || long_name || long_link; }
    };
    enum class BlockRead { Full, End };

    std::expected<const Member*, ArchiveError> read_member();
    std::expected<bool, ArchiveError> read_extension();
    std::expected<const Member*, ArchiveError> finish_member();
    std::expected<bool, ArchiveError> read_header();
    std::expected<void, ArchiveError> set_data_length(std::uint64_t size);
    std::expected<BlockRead, ArchiveError> read_block(tar::Block& block);
    std::expected<void, ArchiveError> skip(std::uint64_t amount);
    std::expected<void, ArchiveError> check_record_size() const;
    std::expected<void, ArchiveError> read_record(std::string& into);
    std::expected<void, ArchiveError> check_sparse_map();
    std::string_view resolve_name();

    GzipReader& stream_;
    std::uint64_t position_ = 0;     // bytes consumed from the stream
    std::uint64_t next_header_ = 0;  // where the next header starts
    std::uint64_t data_left_ = 0;    // of the current member's data
    Member member_{};
    Pending pending_;
    // Buffers kept from member to member, so that records and names cost no
    // allocation once they have grown to their largest.
    std::string pax_data_;
    std::string long_name_;
    std::string joined_name_;
    // The last member was one that other readers take as extension records
    // for a member after it (a global header, an "x" without the magic, an
    // "X"): the archive may not end there.
    bool extension_last_ = false;
    bool ended_ = false;
    std::optional<ArchiveError> failure_;
};

}  // namespace quillet
