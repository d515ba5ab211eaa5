// Lockfile JSON text to records, in one pass and without an intermediate
// tree: each record is filled while its text is read, so errors come in
// reading order and the first one ends the read.
#pragma once

#include <expected>
#include <string_view>

#include "lockfile/json_error.hpp"
#include "lockfile/records.hpp"

namespace quillet {

// Reads `text` into `out`, emptied first (its memory is reused). The records
// view `text`, which must outlive them; after a failure they hold nothing of
// use.
std::expected<void, JsonError> parse_lockfile(std::string_view text, Lockfile& out);

}  // namespace quillet
