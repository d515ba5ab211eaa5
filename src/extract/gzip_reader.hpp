// The gzip layer: one gzip member read from an in-memory archive, framing
// checked here, the compressed body handed to RawInflater. Decompressed
// bytes are produced on demand into one fixed buffer and lent to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "extract/archive_error.hpp"
#include "extract/inflate.hpp"

namespace quillet {

class GzipReader {
public:
    // Parses the header at once; a header failure is kept and reported by
    // the first read, so the caller's earlier steps happen regardless.
    explicit GzipReader(std::span<const std::byte> data);

    // Up to `max` (> 0) decompressed bytes, valid until the next call. An
    // empty span is the end of the stream, reported only after the trailer
    // has been checked. Failures are sticky.
    std::expected<std::span<const std::byte>, ArchiveError> read(std::size_t max);

private:
    std::expected<void, ArchiveError> parse_header();
    void refill();
    std::expected<void, ArchiveError> check_trailer();

    std::span<const std::byte> data_;
    std::size_t in_pos_ = 0;  // next unconsumed byte of `data_`
    RawInflater inflater_;
    std::unique_ptr<std::byte[]> out_;
    std::size_t out_pos_ = 0, out_end_ = 0;
    std::uint64_t total_out_ = 0;
    bool body_done_ = false;  // the final DEFLATE block is decoded
    bool at_end_ = false;     // the trailer is checked: only empty reads remain
    // A failure met while decoding ahead; reported once the bytes decoded
    // before it are used up, as if decoding had gone no further.
    std::optional<ArchiveError> deferred_;
    std::optional<ArchiveError> failure_;
};

}  // namespace quillet
