// The cursor's reading rules. Positions follow one convention: a character
// the reader has taken is reported where the reader stands, a character it
// only looked at is reported just past it; both come to "just past the
// character that was wrong".
#include "lockfile/json_reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>


namespace quillet {
namespace {

// Takes an int so that the reader's kEnd (-1) and byte values can both be passed; kEnd is never a
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hexadecimal digit, so the caller can reject it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point in one to four UTF-8 bytes, chosen by range. For example, 0xE9 gives 0xC3
// 0xA9, and a surrogate-pair result such as 0x1F600 takes the four-byte branch.
void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_leading_surrogate(unsigned code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_trailing_surrogate(unsigned code) { return code >= 0xDC00 && code <= 0xDFFF; }

// Whether a decimal text that std::from_chars found out of range is too large
// (rather than too small) for a double: the decimal exponent of its first
// non-zero digit decides, as no double lies near 10^0 at either limit.
bool exceeds_double(std::string_view text) {
    // A leading minus is skipped; only the digits, the point and the exponent matter here.
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    long long integer_digits = 0;
    long long first_nonzero = -1;  // index among all significand digits
    long long digit_index = 0;
    bool in_fraction = false;
    // Walks the significand up to the exponent marker, counting integer digits and recording where
    // the first non-zero digit sits.
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            in_fraction = true;
            continue;
        }
        if (text[i] != '0' && first_nonzero < 0) first_nonzero = digit_index;
        if (!in_fraction) ++integer_digits;
        ++digit_index;
    }
    // An all-zero significand such as "0.000e999" is zero and never too large.
    if (first_nonzero < 0) return false;
    long long exponent = 0;
    bool negative_exponent = false;
    if (i < text.size()) {
        ++i;
        if (text[i] == '+' || text[i] == '-') negative_exponent = text[i++] == '-';
        // The exponent is capped at 10^12, so a very long digit run cannot overflow the
        // accumulator; an exponent that large already decides the answer.
        for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    }
    // leading is the power of ten of the first non-zero digit before the exponent. "123.4e5" gives
    // 3 - 1 - 0 = 2, and 2 + 5 = 7 > 0, so it is too large. In "0.00012e-400" the first non-zero
    // digit is at index 4, so 1 - 1 - 4 = -4, and -4 - 400 is not positive, so it is too small.
    long long leading = integer_digits - 1 - first_nonzero;
    return leading + (negative_exponent ? -exponent : exponent) > 0;
}

}  // namespace

// ---- Numbers ---------------------------------------------------------------

double JsonNumber::as_double() const {
    switch (kind) {
        // Integers beyond 2^53 may round when converted.
        case Kind::Unsigned: return static_cast<double>(unsigned_value);
        case Kind::Signed: return static_cast<double>(signed_value);
        case Kind::Float: return float_value;
    }
    // Reached only for a kind outside the three enumerators.
    return float_value;
}

std::string JsonNumber::found_phrase() const {
    switch (kind) {
        case Kind::Unsigned: return found_unsigned(unsigned_value);
        case Kind::Signed: return found_signed(signed_value);
        case Kind::Float: return found_float(float_value);
    }
    return found_float(float_value);
}

struct JsonReader::NumberText {
    // Offset of the number's first character, minus sign included, so the whole text can be handed
    // to std::from_chars.
    std::size_t start = 0;
    bool negative = false;
    bool is_integer = true;        // no fraction, no exponent
    bool fits_64_bits = true;      // the integer's magnitude fits an unsigned 64-bit value
    std::uint64_t magnitude = 0;   // valid when is_integer and fits_64_bits
};

// The number's syntax: "-"? ("0" | [1-9][0-9]*) ("." [0-9]+)? ([eE] [+-]? [0-9]+)?
bool JsonReader::scan_number(NumberText& number) {
    number.start = pos_;
    // The caller has seen "-" or a digit here, so pos_ lies inside the text and the unchecked
    // index is in range.
    if (text_[pos_] == '-') {
        number.negative = true;
        ++pos_;
    }
    // A lone "-" at the end of the text.
    if (pos_ == text_.size()) return fail_here(JsonSyntax::EofWhileParsingValue);
    char first = text_[pos_++];
    if (first == '0') {
        // A leading zero may not be followed by digits: "01" fails, reported just past the "1".
        if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_peeked(JsonSyntax::InvalidNumber);
    } else if (first >= '1' && first <= '9') {
        std::uint64_t value = static_cast<std::uint64_t>(first - '0');
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // value * 10 + digit exceeds 2^64 - 1 exactly when value > (max - digit) / 10. For
            // 18446744073709551615 the last step has 1844674407370955161, which is not above
            // 1844674407370955161, so it fits; a last digit of 6 overflows instead. After an
            // overflow the digits are still consumed, but value stops changing.
            if (value > (kMax - digit) / 10) number.fits_64_bits = false;
            else value = value * 10 + digit;
            ++pos_;
        }
        number.magnitude = value;
    } else {
        // The character after "-" was taken and is not a digit, as in "-x", so the failure is
        // reported where the reader now stands.
        return fail_here(JsonSyntax::InvalidNumber);
    }

    if (pos_ < text_.size() && text_[pos_] == '.') {
        number.is_integer = false;
        ++pos_;
        // Text ending in "1."; the peeked report is capped at the end.
        if (pos_ == text_.size()) return fail_peeked(JsonSyntax::EofWhileParsingValue);
        // A point needs at least one digit after it: "1.e5" fails at the "e".
        if (!is_digit(text_[pos_])) return fail_peeked(JsonSyntax::InvalidNumber);
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        number.is_integer = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        // Text ending right after "e" or "e+".
        if (pos_ == text_.size()) return fail_here(JsonSyntax::EofWhileParsingValue);
        // The first exponent character is taken before the check, so fail_here still reports it
        // just past that character, as in "1e+x".
        if (!is_digit(text_[pos_++])) return fail_here(JsonSyntax::InvalidNumber);
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    // Stops at the first character that cannot continue the number, without judging it; whatever
    // follows is for the caller to check.
    return true;
}

bool JsonReader::read_number(JsonNumber& number) {
    NumberText scanned;
    if (!scan_number(scanned)) return false;

    using Kind = JsonNumber::Kind;
    // 2^63, the magnitude of the smallest 64-bit signed value.
    constexpr std::uint64_t kMinSignedMagnitude = std::uint64_t{1} << 63;
    if (scanned.is_integer && scanned.fits_64_bits) {
        if (!scanned.negative) {
            number.kind = Kind::Unsigned;
            number.unsigned_value = scanned.magnitude;
            return true;
        }
        // Zero is excluded so that "-0" keeps its sign as a double instead of becoming the integer
        // 0.
        if (scanned.magnitude != 0 && scanned.magnitude <= kMinSignedMagnitude) {
            number.kind = Kind::Signed;
            // The unsigned subtraction wraps: magnitude 5 gives 2^64 - 5, which converts to -5,
            // and magnitude 2^63 gives the smallest signed value.
            number.signed_value = static_cast<std::int64_t>(0 - scanned.magnitude);  // two's complement
            return true;
        }
        // -0 and negative integers below -2^63 are doubles; the conversion of
        // a 64-bit integer is correctly rounded.
        number.kind = Kind::Float;
        // For example, -9223372036854775809 becomes about -9.223372036854776e18, and "-0" becomes
        // -0.0.
        number.float_value = -static_cast<double>(scanned.magnitude);
        return true;
    }

    // Decimal text to the correctly rounded double.
    std::string_view digits = text_.substr(scanned.start, pos_ - scanned.start);
    double value = 0.0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // On out of range, std::from_chars leaves value unchanged, so the text itself is examined to
    // tell overflow from underflow.
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
        // Overflow is reported where the reader stands, just past the number.
        if (exceeds_double(digits)) return fail_here(JsonSyntax::NumberOutOfRange);
        value = 0.0;  // too small for a double: zero, with the text's sign
    }
    // Restores the sign of a negative text that fell to zero, so "-1e-400" reads as -0.0.
    if (scanned.negative && !std::signbit(value)) value = -value;
    number.kind = Kind::Float;
    number.float_value = value;
    return true;
}

// ---- Strings ---------------------------------------------------------------

bool JsonReader::hex_escape(unsigned& code) {
    // With fewer than four characters left, the reader jumps to the end and reports there. This
    // relies on pos_ being at most the text's length.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return fail_here(JsonSyntax::EofWhileParsingString);
    }
    code = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_value(text_[pos_++]);
        if (digit < 0) return fail_here(JsonSyntax::InvalidEscape);
        // Builds the value most significant digit first: "00e9" gives 0xE9.
        code = code << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

// One escape sequence, entered past the backslash. Only a decoded string
// insists on paired surrogates; a skipped one takes any four hex digits.
template <bool kDecode>
bool JsonReader::escape(std::string* out) {
    // A backslash as the last character of the text.
    if (pos_ == text_.size()) return fail_here(JsonSyntax::EofWhileParsingString);
    char c = text_[pos_++];
    char plain;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            unsigned code;
            if (!hex_escape(code)) return false;
            if constexpr (kDecode) {
                // A trailing half with no leading half before it fails at once.
                if (is_trailing_surrogate(code)) return fail_here(JsonSyntax::LoneLeadingSurrogate);
                if (is_leading_surrogate(code)) {
                    // The pair's second half must follow at once as another \u escape.
                    for (char expected : {'\\', 'u'}) {
                        if (pos_ == text_.size()) return fail_here(JsonSyntax::EofWhileParsingString);
                        if (text_[pos_++] != expected) return fail_here(JsonSyntax::UnexpectedEndOfHexEscape);
                    }
                    unsigned low;
                    if (!hex_escape(low)) return false;
                    if (!is_trailing_surrogate(low)) return fail_here(JsonSyntax::LoneLeadingSurrogate);
                    // Combines the halves: D83D and DE00 give 0x10000 + (0x3D << 10 | 0x200) =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10 | (low - 0xDC00));
                }
                append_utf8(*out, code);
            }
            // When skipping, the code is read only for its syntax and then dropped.
            return true;
        }
        // Any other character after the backslash, as in "\x", is reported just past it.
        default: return fail_here(JsonSyntax::InvalidEscape);
    }
    if constexpr (kDecode) out->push_back(plain);
    return true;
}

bool JsonReader::read_decoded_string(std::size_t start, std::string_view& text) {
    // The scratch buffer is reused, which is why a decoded view lasts only until the next call.
    scratch_.clear();
    // start is just past the opening quote, while pos_ sits at the first special character. The
    // plain run between them is copied before decoding continues.
    if (!string_body<true>(&scratch_, start)) return false;
    text = scratch_;
    return true;
}

// Copies the plain runs from `run` on into `out` while decoding escapes.
template <bool kDecode>
bool JsonReader::string_body(std::string* out, std::size_t run) {
    for (;;) {
        // Jumps to the next character that needs attention. Anything it stops at other than a
        // quote or a backslash is reported as a control character.
        pos_ += find_string_special(text_.data() + pos_, text_.size() - pos_);
        // The text ended before a closing quote.
        if (pos_ == text_.size()) return fail_here(JsonSyntax::EofWhileParsingString);
        char c = text_[pos_];
        // The plain run up to the special character is copied before that character is handled.
        if constexpr (kDecode) out->append(text_.data() + run, pos_ - run);
        ++pos_;
        if (c == '"') return true;
        if (c != '\\') return fail_here(JsonSyntax::ControlCharacterInString);
        if (!escape<kDecode>(out)) return false;
        // The next plain run starts after the escape just handled.
        run = pos_;
    }
}

// ---- Objects and arrays ------------------------------------------------------

bool JsonReader::end_array_form() {
    // Only "]" may follow the record's last field.
    int c = peek_past_whitespace();
    if (c == ']') {
        ++pos_;
        return true;
    }
    if (c == kEnd) return fail_peeked(JsonSyntax::EofWhileParsingList);
    if (c == ',') {
        ++pos_;
        // A comma before "]" is a trailing comma. A comma before another value means the array
        // holds more elements than the record reads; that case and any other character both fail
        // as trailing characters.
        if (peek_past_whitespace() == ']') return fail_peeked(JsonSyntax::TrailingComma);
    }
    return fail_peeked(JsonSyntax::TrailingCharacters);
}

// Iterative: the open containers are a stack of bytes, so a value nested a
// million levels deep costs a megabyte of heap, never the machine stack.
bool JsonReader::skip_value() {
    std::string& open = open_containers_;
    // The buffer is a member, so its capacity is kept between calls.
    open.clear();
    for (;;) {
        int c = peek_past_whitespace();
        bool opened = false;
        switch (c) {
            case kEnd: return fail_peeked(JsonSyntax::EofWhileParsingValue);
            // Scalars are consumed whole: the first letter or quote is taken, then the helper
            // reads the rest.
            case 'n': ++pos_; if (!read_literal("ull")) return false; break;
            case 't': ++pos_; if (!read_literal("rue")) return false; break;
            case 'f': ++pos_; if (!read_literal("alse")) return false; break;
            case '"': ++pos_; if (!skip_string()) return false; break;
            case '[':
            case '{':
                ++pos_;
                // The opening bracket is recorded, and the loop below then reads the first
                // element, member or closing bracket.
                open.push_back(static_cast<char>(c));
                opened = true;
                break;
            default: {
                // Anything else, such as "}" where a value should start, is not a value.
                if (c != '-' && !is_digit(c)) return fail_peeked(JsonSyntax::ExpectedValue);
                NumberText ignored;
                if (!scan_number(ignored)) return false;
            }
        }
        // Close every container that ends here, then stop before the next value.
        bool first = opened;
        for (;;) {
            if (open.empty()) return true;
            bool more = false;
            if (open.back() == '[') {
                // next_element stops before the next element; breaking the inner loop lets the
                // outer loop read it.
                if (!next_element(first, more)) return false;
            } else {
                if (!next_member(first, more)) return false;
                // For an object, the key is skipped and its colon read, leaving the cursor before
                // the member's value.
                if (more && !(skip_string() && read_colon())) return false;
            }
            if (more) break;
            // next_element and next_member leave the closing bracket untaken, so it is taken here.
            ++pos_;  // the closing bracket
            open.pop_back();
            // After an inner container closes, the enclosing one requires a comma before its next
            // entry. Tracing "[1,{}]": "[" opens, 1 is read, the comma is taken, "{" opens, "}"
            // closes it, "]" closes the outer array, and the empty stack ends the skip.
            first = false;
        }
    }
}

bool JsonReader::fail_invalid_type(std::string_view expected) {
    // Scalars are read in full, so a malformed one fails with its own syntax error, and a
    // well-formed one is reported just past its end.
    int c = peek_past_whitespace();
    std::string found;
    switch (c) {
        case 'n': ++pos_; if (!read_literal("ull")) return false; found = "null"; break;
        case 't': ++pos_; if (!read_literal("rue")) return false; found = found_bool(true); break;
        case 'f': ++pos_; if (!read_literal("alse")) return false; found = found_bool(false); break;
        case '"': {
            ++pos_;
            std::string_view text;
            bool decoded;
            // The string is decoded, so its phrase shows the contents with escapes resolved.
            if (!read_string(text, decoded)) return false;
            found = found_string(text);
            break;
        }
        case '[': found = "sequence"; break;  // containers are reported before their bracket
        case '{': found = "map"; break;
        default: {
            if (c != '-' && !is_digit(c)) {
                // The end of the text counts as EOF; any other non-value character is reported as
                // an expected value.
                return fail_peeked(c == kEnd ? JsonSyntax::EofWhileParsingValue : JsonSyntax::ExpectedValue);
            }
            JsonNumber number;
            if (!read_number(number)) return false;
            found = number.found_phrase();
        }
    }
    // The position is where the reader stands: past a scalar, or before a container's bracket.
    return fail_value(invalid_type(found, expected));
}

// ---- Failures ----------------------------------------------------------------

bool JsonReader::fail_here(JsonSyntax code) {
    // The offset is the reader's current one, just past the character already taken.
    error_.emplace(std::string(syntax_description(code)), text_, pos_);
    return false;
}

bool JsonReader::fail_peeked(JsonSyntax code) {
    // One past the character that was looked at. At the end of the text, pos_ + 1 would pass the
    // length, so it is capped.
    error_.emplace(std::string(syntax_description(code)), text_, std::min(pos_ + 1, text_.size()));
    return false;
}

bool JsonReader::fail_value(std::string description) {
    // Descriptions such as those built by invalid_type come from the caller and are stored as they
    // are.
    error_.emplace(std::move(description), text_, pos_);
    return false;
}

}  // namespace quillet
