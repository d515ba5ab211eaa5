// Allow-list predicates: does one entry of a list cover a requested path or
// domain. Byte-exact: no case folding, no resolving, no touching the disk.
// The lists may hold any text type (views from a call, or a record's strings).
#pragma once

#include <string_view>

namespace quillet {

// One path entry: equal to the request once backslashes count as slashes, or
// ending in "/**" and covering its directory and everything beneath it.
bool path_entry_covers(std::string_view entry, std::string_view request);

// One domain entry: equal to the domain, or beginning with "*." and covering
// its base domain and every domain below it, at a dot boundary.
bool domain_entry_covers(std::string_view entry, std::string_view domain);

// A request holding ".." anywhere is refused before any entry can allow it.
template <typename Entries>
bool is_path_allowed(std::string_view requested_path, const Entries& allowed_paths) {
    // Backslashes never form a dot, so the test is the same before and after
    // backslashes are read as slashes.
    if (requested_path.find("..") != std::string_view::npos) return false;
    for (std::string_view entry : allowed_paths)
        if (path_entry_covers(entry, requested_path)) return true;
    return false;
}

template <typename Entries>
bool is_domain_allowed(std::string_view domain, const Entries& allowed_domains) {
    for (std::string_view entry : allowed_domains)
        if (domain_entry_covers(entry, domain)) return true;
    return false;
}

}  // namespace quillet
