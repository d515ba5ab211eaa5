// Why a version or range text was refused. Nothing reads the reason: a range
// that does not parse resolves to nothing, and an entry that does not parse is
// passed over. The kinds name the rule that failed, for whoever debugs the
// grammars.
#pragma once

namespace quillet {

enum class VersionError : unsigned char {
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

}  // namespace quillet
