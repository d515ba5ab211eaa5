// Member name rules. The absolute-name test looks only at the start of the
// name and knows the forms a Windows host would treat as rooted, so that a
// name can never lead out of the destination on either host.
#include "extract/member_name.hpp"

namespace quillet {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the run of non-separators starting at `i`.
std::size_t run_length(std::string_view s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && !is_separator(s[i + n])) ++n;
    return n;
}

}  // namespace

bool is_absolute_member_name(std::string_view name) {
    // Drive and root: "C:" then a separator.
    if (name.size() >= 3 && is_ascii_letter(name[0]) && name[1] == ':' && is_separator(name[2])) return true;
    // Verbatim: exactly backslash, backslash, "?", backslash.
    if (name.starts_with("\\\\?\\")) return true;
    if (name.size() < 2 || !is_separator(name[0]) || !is_separator(name[1])) return false;
    // Device: two separators, ".", a separator.
    if (name.size() >= 4 && name[2] == '.' && is_separator(name[3])) return true;
    // Share: two separators, server, one separator, share; both non-empty.
    std::size_t server = run_length(name, 2);
    if (server == 0) return false;
    std::size_t after_server = 2 + server;
    if (after_server >= name.size()) return false;  // only a server name
    return run_length(name, after_server + 1) > 0;
}

void normalize_separators(std::string_view name, std::string& out) {
    out.assign(name);
    // Names seldom hold a backslash: look for them a word at a time.
    for (auto at = out.find('\\'); at != std::string::npos; at = out.find('\\', at + 1)) out[at] = '/';
}

bool has_parent_component(std::string_view normalized) {
    // Nearly every name holds no ".." at all, which one search shows.
    if (normalized.find("..") == std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = normalized.find('/', start);
        std::string_view component = normalized.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

std::optional<std::string_view> shorten_member_name(std::string_view normalized) {
    std::size_t slash = normalized.find('/');
    if (slash == std::string_view::npos || slash + 1 == normalized.size()) return std::nullopt;
    return normalized.substr(slash + 1);
}

}  // namespace quillet
