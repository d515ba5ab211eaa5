// Pax headers: the "length keyword=value\n" records of an extended ("x")
// or global ("g") header, and what they say about the members after them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "extract/archive_error.hpp"

namespace quillet {

// An extended header describes the next member; a global one every member
// after it.
enum class PaxScope { NextMember, Global };

// What a pax header says about the member that follows it; the path is
// viewed in the header's data.
struct PaxHeader {
    std::optional<std::string_view> path;
    std::optional<std::uint64_t> size;
};

// Reads a pax header's records, each framed by its decimal length (which
// counts the whole record), so a value may hold a newline. The records end
// with the data or at a NUL where a record would begin.
//
// Only the one reading every tar reader shares is accepted; refused are a
// record that its length does not frame exactly, a "path" or "size" given
// twice, a "size" that is not a plain number, any GNU sparse record (its
// map and name are read by some readers only), and a global header that
// names or sizes anything (other readers apply it to every later member).
std::expected<PaxHeader, ArchiveError> parse_pax_header(std::string_view data, PaxScope scope);

}  // namespace quillet
