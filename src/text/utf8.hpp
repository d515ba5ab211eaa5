// UTF-8 checks shared by every subsystem that takes bytes from outside: file
// content, member names and the header bytes that failure texts quote. Every
// text that leaves the module is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// Well-formed UTF-8 by Unicode's rules: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each invalid sequence (each maximal ill-formed subpart)
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quillet
