// The one decimal form of a double in lockfile text and in error messages:
// the shortest digits that read back to the same double, laid out as plain
// decimals for exponents -5 to 15 and in exponent form beyond.
#pragma once

#include <string>

namespace quillet {

// Appends the form of a finite `value` to `out`.
void append_double(std::string& out, double value);

std::string format_double(double value);

}  // namespace quillet
