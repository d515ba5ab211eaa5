// Numeric fields of tar headers: octal and base-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "extract/archive_error.hpp"

namespace quillet {

// A numeric header field: octal text up to the first NUL with surrounding
// blanks (space, tab, line feed, vertical tab, form feed, carriage return)
// ignored, or the base-256 form (a first byte of 0x80, then the number).
std::expected<std::uint64_t, NumericFieldError> parse_numeric_field(std::span<const std::byte> field);

// A numeric field that nothing here uses (mode, owner, time, device): it
// need only be a number, empty, or in either base-256 form.
std::expected<void, NumericFieldError> check_unused_numeric_field(std::span<const std::byte> field);

}  // namespace quillet
