// Allow-list predicates: does one entry of a list cover a requested path or
// domain. Byte-exact: no case folding, no resolving, no touching the disk.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillet {

// Backslashes count as slashes; a request holding ".." anywhere is refused;
// an entry ending in "/**" covers its directory and everything beneath it.
bool is_path_allowed(std::string_view requested_path, std::span<const std::string> allowed_paths);

// An entry beginning with "*." covers its base domain and every domain below
// it, at a dot boundary; any other entry covers exactly itself.
bool is_domain_allowed(std::string_view domain, std::span<const std::string> allowed_domains);

}  // namespace quillet
