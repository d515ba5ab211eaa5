// Numeric fields of tar headers: octal and base-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "extract/archive_error.hpp"

namespace quillet {

// A numeric header field: octal text up to the first NUL with surrounding
// white space ignored, or the base-256 form (first byte's high bit set).
std::expected<std::uint64_t, NumericFieldError> parse_numeric_field(std::span<const std::byte> field);

}  // namespace quillet
