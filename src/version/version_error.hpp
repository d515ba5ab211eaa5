// Why a version or range text was refused. No caller shows the reason (an
// unparsable text simply resolves to nothing); it is kept for debugging and
// for tests of the native code.
#pragma once

#include <cstddef>

namespace quillet {

enum class VersionErrorKind : unsigned char {
    EmptyText,               // a version text with no characters
    UnexpectedEnd,           // the text ends where a number, "." or tag was expected
    UnexpectedCharacter,     // another character stands where a number was expected
    UnexpectedAfterPart,     // a character left over after a complete version part
    UnexpectedAfterTerm,     // a range term followed by something other than "," or the end
    LeadingZero,             // "01", or "00" in a number or pre-release identifier
    NumberTooLarge,          // above 18446744073709551615
    EmptyIdentifier,         // "a..b", "a.", ".a", or an empty tag after "-" or "+"
    WildcardBesideTerms,     // "*, 1.0" or "x.1"
    NumberAfterWildcard,     // "1.*.3"
    TooManyTerms,            // a "," after the 32nd term
};

struct VersionError {
    VersionErrorKind kind;
    std::size_t position;  // byte offset into the text where the parse stopped
};

}  // namespace quillet
