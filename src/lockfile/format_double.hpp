// The one decimal form of a double in lockfile text and in error messages:
// the shortest digits that read back to the same double, laid out as plain
// decimals for exponents -5 to 15 and in exponent form beyond.
#pragma once

#include <cstddef>
#include <string>

namespace quillet {

// Longest form: sign, 17 digits, point, "e-", three exponent digits.
inline constexpr std::size_t kDoubleTextMax = 32;

// Writes the form of a finite `value` into `out`; returns its length.
std::size_t write_double(char* out, double value);

std::string format_double(double value);

}  // namespace quillet
