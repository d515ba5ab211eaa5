// The cursor over lockfile JSON text: whitespace, strings with their escapes,
// literals, numbers, the punctuation of objects and arrays, and skipping a
// value of any depth without recursion. The reader tracks only an offset;
// the first failure is kept and every reading call returns false from then
// on, so callers simply pass the `false` up. What runs once per token is
// defined here, to be inlined into the record parser; failures, escapes,
// numbers and skipping live in json_reader.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lockfile/json_error.hpp"
#include "lockfile/json_scan.hpp"

namespace quillet {

// A JSON number as the reader classifies it: non-negative integers that fit
// 64 bits are unsigned, negative ones down to -2^63 signed, all else a double.
struct JsonNumber {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;

    double as_double() const;
    std::string found_phrase() const;
};

class JsonReader {
public:
    static constexpr int kEnd = -1;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Skips whitespace and returns the next byte without taking it, or kEnd.
    int peek_past_whitespace() {
        if (pos_ < text_.size() && !is_json_whitespace(static_cast<unsigned char>(text_[pos_])))
            return static_cast<unsigned char>(text_[pos_]);
        pos_ += find_non_whitespace(text_.data() + pos_, text_.size() - pos_);
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
    }
    void advance() { ++pos_; }

    // Failures; each returns false. A syntax error found on a character just
    // taken is reported where the reader stands (`fail_here`), one found on the
    // character looked at is reported just past it (`fail_peeked`), capped at
    // the end. Errors about a whole value are reported where the reader stands.
    bool fail_here(JsonSyntax code);
    bool fail_peeked(JsonSyntax code);
    bool fail_value(std::string description);
    JsonError take_error() { return std::move(*error_); }

    // A string, entered just past the opening quote and left past the closing
    // one. `text` views the document when the string holds no escape
    // sequence; otherwise it views a decoded scratch copy, valid until the
    // next call on the reader, and `decoded` is set.
    bool read_string(std::string_view& text, bool& decoded) {
        std::size_t start = pos_;
        pos_ += find_string_special(text_.data() + pos_, text_.size() - pos_);
        decoded = pos_ == text_.size() || text_[pos_] != '"';
        if (decoded) return read_decoded_string(start, text);
        text = text_.substr(start, pos_ - start);
        ++pos_;
        return true;
    }

    // The rest of null, true or false, once the first letter is taken.
    bool read_literal(std::string_view rest) {
        for (char expected : rest) {
            if (pos_ == text_.size()) return fail_here(JsonSyntax::EofWhileParsingValue);
            if (text_[pos_++] != expected) return fail_here(JsonSyntax::ExpectedIdent);
        }
        return true;
    }

    // A number starting at "-" or a digit.
    bool read_number(JsonNumber& number);

    // Object members: stops at the next key (its opening quote taken) with
    // `more` set, or at the closing brace (not taken) with `more` clear.
    bool next_member(bool& first, bool& more) {
        int c = peek_past_whitespace();
        if (c == '}') {
            more = false;
            return true;
        }
        if (first) {
            first = false;
            if (c == kEnd) return fail_peeked(JsonSyntax::EofWhileParsingObject);
        } else if (c == ',') {
            ++pos_;
            c = peek_past_whitespace();
            if (c == '}') return fail_peeked(JsonSyntax::TrailingComma);
            if (c == kEnd) return fail_peeked(JsonSyntax::EofWhileParsingValue);
        } else {
            return fail_peeked(c == kEnd ? JsonSyntax::EofWhileParsingObject : JsonSyntax::ExpectedObjectCommaOrEnd);
        }
        if (c != '"') return fail_peeked(JsonSyntax::KeyMustBeAString);
        ++pos_;
        more = true;
        return true;
    }

    bool read_colon() {
        int c = peek_past_whitespace();
        if (c == ':') {
            ++pos_;
            return true;
        }
        return fail_peeked(c == kEnd ? JsonSyntax::EofWhileParsingObject : JsonSyntax::ExpectedColon);
    }

    // Array elements: stops before the next element, or at "]" (not taken).
    bool next_element(bool& first, bool& more) {
        int c = peek_past_whitespace();
        if (c == kEnd) return fail_peeked(JsonSyntax::EofWhileParsingList);
        more = c != ']';
        if (!more) return true;
        if (first) {
            first = false;
            return true;
        }
        if (c != ',') return fail_peeked(JsonSyntax::ExpectedListCommaOrEnd);
        ++pos_;
        c = peek_past_whitespace();
        if (c == ']') return fail_peeked(JsonSyntax::TrailingComma);
        if (c == kEnd) return fail_peeked(JsonSyntax::EofWhileParsingValue);
        return true;
    }

    // The end of a record's array form once its last field is read.
    bool end_array_form();

    // Skips one well-formed value of any nesting depth and any number size.
    bool skip_value();

    // Reports the value at the cursor as "invalid type: {found}, expected
    // {expected}", reading it first when it is a scalar.
    bool fail_invalid_type(std::string_view expected);

private:
    struct NumberText;
    bool scan_number(NumberText& number);
    template <bool kDecode>
    bool string_body(std::string* out, std::size_t run);
    template <bool kDecode>
    bool escape(std::string* out);
    bool hex_escape(unsigned& code);
    bool skip_string() { return string_body<false>(nullptr, pos_); }
    bool read_decoded_string(std::size_t start, std::string_view& text);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<JsonError> error_;
    std::string scratch_;
    std::string open_containers_;  // skip_value's stack: '[' or '{' per level
};

}  // namespace quillet
