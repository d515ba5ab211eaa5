// UTF-8 checks for member names and for the texts that quote raw header
// bytes: a name must be valid UTF-8 to be extracted, and every text that
// leaves this subsystem is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with each invalid sequence (each maximal ill-formed subpart)
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quillet
