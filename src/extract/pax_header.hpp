// Pax extended headers: the "length keyword=value\n" records, and what they
// say about the member that follows them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "extract/archive_error.hpp"

namespace quillet {

// What a pax extended header says about the member that follows it; the
// path is viewed in the header's data.
struct PaxHeader {
    std::optional<std::string_view> path;  // the first well-formed "path" record
    std::optional<std::uint64_t> size;     // the "size" record, unless a malformed record came first
};

// Reads a pax extended header's records, each framed by its decimal length
// (which counts the whole record), so a value may hold a newline. A record
// framed but without "keyword=value" is passed over; a length that does not
// frame a record ends the records. A "path" or "size" keyword given twice is
// refused: readers disagree on which one wins.
std::expected<PaxHeader, ArchiveError> parse_pax_header(std::string_view data);

}  // namespace quillet
