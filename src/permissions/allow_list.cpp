/*
 * Implements the two entry predicates by comparing bytes in place: path comparisons read each
 * backslash as a slash on both sides, while domain comparisons stay byte-exact.
 */
#include "permissions/allow_list.hpp"

#include <cstddef>

namespace quillet {
namespace {

inline char normalised(char c) { return c == '\\' ? '/' : c; }

// Compares `n` bytes of `a` and `b` with backslashes read as slashes, without
// building normalised copies.
bool equal_normalised(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (normalised(a[i]) != normalised(b[i])) return false;
    return true;
}

}  // namespace

bool path_entry_covers(std::string_view entry, std::string_view request) {
    if (entry.size() == request.size() && equal_normalised(entry.data(), request.data(), request.size())) return true;
    std::size_t n = entry.size();
    if (n < 3 || normalised(entry[n - 3]) != '/' || entry[n - 2] != '*' || entry[n - 1] != '*') return false;
    std::size_t prefix = n - 3;
    if (request.size() < prefix || !equal_normalised(entry.data(), request.data(), prefix)) return false;
    return request.size() == prefix || normalised(request[prefix]) == '/';
}

bool domain_entry_covers(std::string_view entry, std::string_view domain) {
    if (entry == domain) return true;
    if (entry.size() < 2 || entry[0] != '*' || entry[1] != '.') return false;
    std::string_view base = entry.substr(2);
    if (domain == base) return true;
    return domain.size() > base.size() && domain.ends_with(base) && domain[domain.size() - base.size() - 1] == '.';
}

}  // namespace quillet
