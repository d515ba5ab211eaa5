// UTF-8 validation of file content, by the rules of Unicode's well-formed
// byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace quillet {

bool is_valid_utf8(std::string_view bytes);

}  // namespace quillet
