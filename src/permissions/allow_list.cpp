#include "permissions/allow_list.hpp"

#include <cstddef>

namespace quillet {
namespace {

inline char normalised(char c) { return c == '\\' ? '/' : c; }

// Compares a normalised view of `a` with a normalised view of `b` over `n`
// bytes, without building normalised copies.
bool equal_normalised(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (normalised(a[i]) != normalised(b[i])) return false;
    return true;
}

bool ends_with_subtree_marker(std::string_view entry) {
    std::size_t n = entry.size();
    return n >= 3 && normalised(entry[n - 3]) == '/' && entry[n - 2] == '*' && entry[n - 1] == '*';
}

}  // namespace

bool is_path_allowed(std::string_view request, std::span<const std::string> allowed_paths) {
    // Backslashes never form a dot, so ".." is the same test before and after
    // normalisation; it is made once, before any entry can allow the request.
    if (request.find("..") != std::string_view::npos) return false;

    for (const std::string& entry : allowed_paths) {
        if (entry.size() == request.size() && equal_normalised(entry.data(), request.data(), request.size()))
            return true;
        if (!ends_with_subtree_marker(entry)) continue;
        std::size_t prefix = entry.size() - 3;
        if (request.size() < prefix || !equal_normalised(entry.data(), request.data(), prefix)) continue;
        if (request.size() == prefix || normalised(request[prefix]) == '/') return true;
    }
    return false;
}

bool is_domain_allowed(std::string_view domain, std::span<const std::string> allowed_domains) {
    for (const std::string& entry : allowed_domains) {
        if (entry == domain) return true;
        if (entry.size() < 2 || entry[0] != '*' || entry[1] != '.') continue;
        std::string_view base = std::string_view(entry).substr(2);
        if (domain == base) return true;
        if (domain.size() > base.size() && domain.ends_with(base) && domain[domain.size() - base.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace quillet
