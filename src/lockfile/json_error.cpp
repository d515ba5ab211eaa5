// Every text a lockfile reading failure can carry, and the position suffix.
#include "lockfile/json_error.hpp"

#include <algorithm>

#include "lockfile/format_double.hpp"

namespace quillet {

JsonError::JsonError(std::string description, std::string_view text, std::size_t offset)
    : description_(std::move(description)) {
    // The offset is clamped to the text's length, so an offset past the end reports the end of the
    // text instead of reading out of range.
    std::string_view before = text.substr(0, std::min(offset, text.size()));
    auto last_newline = before.rfind('\n');
    // A position on the first line, with no newline before it, starts its line at offset zero.
    std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    // Lines count from 1: one plus the newlines before the current line's start. For text "ab\ncd"
    // and offset 4, before is "ab\nc", the last newline is at 2, line_start is 3, and one newline
    // precedes it, so the line is 2.
    line_ = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    // The column is the number of bytes between the line start and the offset. In the example, 4 -
    // 3 gives column 1, which with the reader's just-past convention is the 1-based column of the
    // offending "c". Bytes are counted, not characters, so a multi-byte UTF-8 character adds more
    // than one.
    column_ = before.size() - line_start;
}

std::string JsonError::display() const {
    return description_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

std::string_view syntax_description(JsonSyntax code) {
    switch (code) {
        case JsonSyntax::EofWhileParsingValue: return "EOF while parsing a value";
        case JsonSyntax::EofWhileParsingList: return "EOF while parsing a list";
        case JsonSyntax::EofWhileParsingObject: return "EOF while parsing an object";
        case JsonSyntax::EofWhileParsingString: return "EOF while parsing a string";
        case JsonSyntax::ExpectedValue: return "expected value";
        case JsonSyntax::ExpectedIdent: return "expected ident";
        case JsonSyntax::ExpectedColon: return "expected `:`";
        case JsonSyntax::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case JsonSyntax::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case JsonSyntax::KeyMustBeAString: return "key must be a string";
        case JsonSyntax::TrailingComma: return "trailing comma";
        case JsonSyntax::TrailingCharacters: return "trailing characters";
        case JsonSyntax::InvalidNumber: return "invalid number";
        case JsonSyntax::NumberOutOfRange: return "number out of range";
        case JsonSyntax::ControlCharacterInString: return "control character (\\u0000-\\u001F) found while parsing a string";
        case JsonSyntax::InvalidEscape: return "invalid escape";
        case JsonSyntax::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
        case JsonSyntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; every
    // listed code returns from the switch.
    return "invalid JSON";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string found_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_float(double value) { return "floating point `" + format_double(value) + "`"; }

// The string between quotes, with quotes, backslashes and control characters
// (C0, DEL and C1) shown as escapes so the message stays one readable line.
std::string found_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string phrase = "string \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        bool control = c < 0x20 || c == 0x7F;
        if (c == 0xC2 && i + 1 < text.size()) {
            unsigned next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F, two bytes in UTF-8
                code = next;
                control = true;
                ++i;
            }
        }
        // Codes from a C1 pair are 0x80 or more, so they never match the named escapes below and
        // fall to the default branch.
        switch (code) {
            case '"': phrase.append("\\\""); break;
            case '\\': phrase.append("\\\\"); break;
            case '\t': phrase.append("\\t"); break;
            case '\r': phrase.append("\\r"); break;
            case '\n': phrase.append("\\n"); break;
            case 0: phrase.append("\\0"); break;
            default:
                if (control) {
                    phrase.append("\\u{");
                    // No leading zero is printed: one hex digit below 0x10, two from there on.
                    if (code >= 0x10) phrase.push_back(kHex[code >> 4]);
                    phrase.push_back(kHex[code & 15]);
                    phrase.push_back('}');
                } else {
                    // Non-control bytes, including the bytes of multi-byte UTF-8 characters, are
                    // copied unchanged, so valid UTF-8 input stays valid.
                    phrase.push_back(static_cast<char>(c));
                }
        }
    }
    phrase.push_back('"');
    return phrase;
}

}  // namespace quillet
