// Lockfile JSON text to records, in one pass and without an intermediate
// tree: each record is filled while its text is read, so errors come in
// reading order and the first one ends the read.
#pragma once

#include <expected>
#include <string_view>

#include "lockfile/json_error.hpp"
#include "lockfile/records.hpp"

namespace quillet {

// The result views `text`, which must outlive it.
std::expected<Lockfile, JsonError> parse_lockfile(std::string_view text);

}  // namespace quillet
