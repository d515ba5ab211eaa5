// The lexical rules shared by the version and the range grammars: numbers
// (no leading zeros, at most 2^64 - 1, whatever their length), tags (dotted
// identifiers of letters, digits and "-") and the space character. Inline,
// because parsing every entry of a long list runs through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "version/version.hpp"
#include "version/version_error.hpp"

namespace quillet {

class Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : next_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const noexcept { return next_ == end_; }
    bool next_is(char c) const noexcept { return !at_end() && *next_ == c; }
    bool next_is_digit() const noexcept { return !at_end() && is_digit(*next_); }
    bool next_is_wildcard() const noexcept { return next_is('*') || next_is('x') || next_is('X'); }
    // Past characters the caller has already looked at.
    void advance(std::size_t count = 1) noexcept { next_ += count; }

    // Consumes `c` if it comes next.
    bool accept(char c) noexcept {
        if (!next_is(c)) return false;
        ++next_;
        return true;
    }

    // The space character only: a tab or line break is an ordinary character.
    void skip_spaces() noexcept {
        while (next_is(' ')) ++next_;
    }

    // An error for a required character that is not there: the text ended,
    // or something else stands in its place.
    VersionError missing() const noexcept {
        return at_end() ? VersionError::UnexpectedEnd : VersionError::UnexpectedAfterPart;
    }

    std::expected<std::uint64_t, VersionError> read_number() noexcept {
        const char* digits = next_;
        // Wraps past twenty digits, where the length decides instead.
        std::uint64_t value = 0;
        while (next_is_digit()) value = value * 10 + static_cast<std::uint64_t>(*next_++ - '0');
        auto length = static_cast<std::size_t>(next_ - digits);
        if (length == 0) return std::unexpected(at_end() ? VersionError::UnexpectedEnd : VersionError::UnexpectedCharacter);
        if (length > 1 && digits[0] == '0') return std::unexpected(VersionError::LeadingZero);
        // Without leading zeros a longer number is a larger one, and at the
        // length of the largest the texts compare as the numbers do.
        constexpr std::string_view kMax = "18446744073709551615";  // 2^64 - 1
        if (length >= kMax.size() && (length > kMax.size() || std::string_view(digits, length) > kMax))
            return std::unexpected(VersionError::NumberTooLarge);
        return value;
    }

    // The tags that may follow a patch number: "-" and a pre-release tag,
    // then "+" and a build tag. A tag that is not written is left as it is;
    // what follows the tags is left for the caller.
    std::expected<void, VersionError> read_tags(PrereleaseTag& prerelease, BuildTag& build) noexcept {
        if (auto read = read_tag('-', prerelease); !read) return read;
        return read_tag('+', build);
    }

private:
    // When `mark` comes next, it and the tag after it: one or more dotted
    // identifiers, none of them empty. In a pre-release tag a numeric
    // identifier may not start with "0" unless it is "0" itself.
    template <TagKind Kind>
    std::expected<void, VersionError> read_tag(char mark, Tag<Kind>& tag) noexcept {
        if (!accept(mark)) return {};
        const char* start = next_;
        do {
            const char* identifier = next_;
            bool all_digits = true;
            while (!at_end() && is_identifier_character(*next_)) {
                all_digits = all_digits && is_digit(*next_);
                ++next_;
            }
            if (next_ == identifier) return std::unexpected(VersionError::EmptyIdentifier);
            if (Kind == TagKind::Prerelease && all_digits && next_ - identifier > 1 && *identifier == '0')
                return std::unexpected(VersionError::LeadingZero);
        } while (accept('.'));
        tag = Tag<Kind>(std::string_view(start, static_cast<std::size_t>(next_ - start)));
        return {};
    }

    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
    static bool is_identifier_character(char c) noexcept {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    }

    const char* next_;
    const char* end_;
};

}  // namespace quillet
