// Field decoding for tar headers and pax records: octal and base-256
// numeric fields, and the pax "length keyword=value\n" records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet {

// A numeric header field: octal text up to the first NUL with surrounding
// white space ignored, or the base-256 form (first byte's high bit set).
// Fails with the detail text ("numeric field was not a number: ...").
std::expected<std::uint64_t, std::string> parse_numeric_field(std::span<const std::byte> field);

// Unsigned decimal with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

struct PaxRecord {
    std::string_view keyword;
    std::string_view value;
};

// Walks the records of a pax extended header's data. Records are split at
// newlines; an empty line ends them.
class PaxRecords {
public:
    explicit PaxRecords(std::string_view data) : rest_(data) {}
    // False at the end; otherwise `record` is set when the record is well
    // formed and left empty when it is not.
    bool next(std::optional<PaxRecord>& record);

private:
    std::string_view rest_;
    bool done_ = false;
};

// The value of the first well-formed "path" record (malformed ones are
// passed over).
std::optional<std::string_view> pax_path(std::string_view data);

// The value of the first "size" record as a number; a malformed record
// before it ends the search, and a value that is not a number gives none.
std::optional<std::uint64_t> pax_size(std::string_view data);

}  // namespace quillet
