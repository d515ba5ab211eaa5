// A failure to read lockfile text: a description and the line and column
// where the reader stood. The position is computed once, when the error is
// built, from the byte offset; the reader itself only tracks an offset.
// All texts are built in json_error.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet {

enum class JsonSyntax {
    EofWhileParsingValue,
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    ExpectedValue,
    ExpectedIdent,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    KeyMustBeAString,
    TrailingComma,
    TrailingCharacters,
    InvalidNumber,
    NumberOutOfRange,
    ControlCharacterInString,
    InvalidEscape,
    LoneLeadingSurrogate,
    UnexpectedEndOfHexEscape,
};

class JsonError {
public:
    // `offset` is a byte offset into `text`, at most its length.
    JsonError(std::string description, std::string_view text, std::size_t offset);

    // "{description} at line {line} column {column}"
    std::string display() const;

private:
    std::string description_;
    std::size_t line_;
    std::size_t column_;
};

std::string_view syntax_description(JsonSyntax code);

// The texts for a value that does not fit the records: a wrong type, value
// or length, a missing or a repeated field.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// Phrases naming the JSON value met where another was required.
std::string found_bool(bool value);
std::string found_unsigned(std::uint64_t value);
std::string found_signed(std::int64_t value);
std::string found_float(double value);
std::string found_string(std::string_view text);

}  // namespace quillet
