// Pax records, held to the strictest framing that other tar readers agree
// on: where they part ways (a signed or blank-padded length, a record cut
// short, a keyword after two blanks) the header is refused rather than
// read one way of several.
#include "extract/pax_header.hpp"

#include "text/utf8.hpp"

namespace quillet {
namespace {

// Plain decimal digits, fitting in 64 bits; nothing else.
std::optional<std::uint64_t> parse_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

struct Record {
    std::string_view keyword, value;
};

// The record at the start of `data`, which it then leaves: "{length}
// {keyword}={value}\n", the length in digits without a leading zero and
// counting the whole record, the keyword not empty and not starting with a
// blank (some readers skip blanks there, others keep them).
std::optional<Record> take_record(std::string_view& data) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos || data[0] == '0') return std::nullopt;
    auto length = parse_digits(data.substr(0, space));
    if (!length || *length > data.size() || *length < space + 2 || data[*length - 1] != '\n') return std::nullopt;
    std::string_view body = data.substr(space + 1, *length - space - 2);
    std::size_t equals = body.find('=');
    if (equals == std::string_view::npos || equals == 0 || body[0] == ' ' || body[0] == '\t') return std::nullopt;
    data.remove_prefix(*length);
    return Record{body.substr(0, equals), body.substr(equals + 1)};
}

}  // namespace

std::expected<PaxHeader, ArchiveError> parse_pax_header(std::string_view data, PaxScope scope) {
    PaxHeader header;
    // Every reader stops at a NUL where a record would begin.
    while (!data.empty() && data.front() != '\0') {
        auto record = take_record(data);
        if (!record) return fail(IoFailure::PaxRecordMalformed);
        auto [keyword, value] = *record;
        if (keyword.starts_with("GNU.sparse.")) return fail(IoFailure::GnuSparsePaxRecord, utf8_lossy(keyword));
        bool path = keyword == "path", size = keyword == "size";
        if (scope == PaxScope::Global && (path || size || keyword == "linkpath"))
            return fail(IoFailure::GlobalPaxRecord, std::string(keyword));
        if (path) {
            if (header.path) return fail(IoFailure::DuplicatePaxRecord, "path");
            header.path = value;
        } else if (size) {
            if (header.size) return fail(IoFailure::DuplicatePaxRecord, "size");
            header.size = parse_digits(value);
            if (!header.size) return fail(IoFailure::PaxSizeNotNumber, utf8_lossy(value));
        }
    }
    return header;
}

}  // namespace quillet
