// Standard Base64 with padding (alphabet A-Z a-z 0-9 + /, "=" fill).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace quillet {

// Appends the encoding of `bytes` to `out`.
void append_base64(std::span<const std::byte> bytes, std::string& out);

}  // namespace quillet
