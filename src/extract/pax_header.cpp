// Pax records. Only the two keywords that change what is extracted are
// kept: "path" (the member's name) and "size" (its data length).
#include "extract/pax_header.hpp"

namespace quillet {
namespace {

// Unsigned decimal with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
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

}  // namespace

std::expected<PaxHeader, ArchiveError> parse_pax_header(std::string_view data) {
    PaxHeader header;
    bool path_seen = false, size_seen = false;
    // A malformed record ends the search for "size" (not the one for "path").
    bool size_search_open = true;
    while (!data.empty()) {
        // "{length} {keyword}={value}\n"
        std::size_t space = data.find(' ');
        if (space == std::string_view::npos) break;
        auto length = parse_decimal(data.substr(0, space));
        if (!length || *length <= space + 1 || *length > data.size() || data[*length - 1] != '\n') break;
        std::string_view body = data.substr(space + 1, *length - space - 2);
        data.remove_prefix(*length);

        std::size_t equals = body.find('=');
        if (equals == std::string_view::npos) {
            size_search_open = false;
            continue;
        }
        std::string_view keyword = body.substr(0, equals), value = body.substr(equals + 1);
        if (keyword == "path") {
            if (path_seen) return fail(IoFailure::DuplicatePaxRecord, "path");
            path_seen = true;
            header.path = value;
        } else if (keyword == "size") {
            if (size_seen) return fail(IoFailure::DuplicatePaxRecord, "size");
            size_seen = true;
            if (size_search_open) header.size = parse_decimal(value);
        }
    }
    return header;
}

}  // namespace quillet
