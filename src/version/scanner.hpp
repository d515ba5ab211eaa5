// The lexical rules shared by the version and the range grammars: numbers
// (no leading zeros, at most 2^64 - 1, checked digit by digit), tags (dotted
// identifiers of letters, digits and "-") and the space character. Inline,
// because parsing every entry of a long list runs through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "version/version.hpp"
#include "version/version_error.hpp"

namespace quillet {

class Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : text_(text) {}

    bool at_end() const noexcept { return position_ == text_.size(); }
    bool next_is(char c) const noexcept { return !at_end() && text_[position_] == c; }
    bool next_is_digit() const noexcept { return !at_end() && is_digit(text_[position_]); }
    bool next_is_wildcard() const noexcept { return next_is('*') || next_is('x') || next_is('X'); }
    void advance() noexcept { ++position_; }

    // Consumes `c` if it comes next.
    bool accept(char c) noexcept {
        if (!next_is(c)) return false;
        ++position_;
        return true;
    }

    // The space character only: a tab or line break is an ordinary character.
    void skip_spaces() noexcept {
        while (next_is(' ')) ++position_;
    }

    // An error for a required character that is not there: the text ended,
    // or something else stands in its place.
    VersionError missing() const noexcept {
        return at_end() ? VersionError::UnexpectedEnd : VersionError::UnexpectedAfterPart;
    }

    std::expected<std::uint64_t, VersionError> read_number() noexcept {
        if (at_end()) return std::unexpected(VersionError::UnexpectedEnd);
        if (!next_is_digit()) return std::unexpected(VersionError::UnexpectedCharacter);
        if (text_[position_] == '0' && position_ + 1 < text_.size() && is_digit(text_[position_ + 1]))
            return std::unexpected(VersionError::LeadingZero);
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t value = 0;
        while (next_is_digit()) {
            auto digit = static_cast<std::uint64_t>(text_[position_] - '0');
            // value * 10 + digit > kMax, with constants only (no division per digit).
            if (value > kMax / 10 || (value == kMax / 10 && digit > kMax % 10))
                return std::unexpected(VersionError::NumberTooLarge);
            value = value * 10 + digit;
            ++position_;
        }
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
        std::size_t start = position_;
        do {
            std::size_t identifier_start = position_;
            bool all_digits = true;
            while (!at_end() && is_identifier_character(text_[position_])) {
                all_digits = all_digits && is_digit(text_[position_]);
                ++position_;
            }
            std::size_t length = position_ - identifier_start;
            if (length == 0) return std::unexpected(VersionError::EmptyIdentifier);
            if (Kind == TagKind::Prerelease && all_digits && length > 1 && text_[identifier_start] == '0')
                return std::unexpected(VersionError::LeadingZero);
        } while (accept('.'));
        tag = Tag<Kind>(text_.substr(start, position_ - start));
        return {};
    }

    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
    static bool is_identifier_character(char c) noexcept {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace quillet
