// The rules on member names: which names are absolute, which climb out
// with "..", and how a name is shortened by its first component (the
// package's top-level directory).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// True when the name begins with a drive and root (C:/), a share
// (//server/share), a device (//./) or a verbatim prefix (\\?\); "/" and
// "\" count alike as separators except in the verbatim prefix.
bool is_absolute_member_name(std::string_view name);

// `name` with every "\" replaced by "/", into `out` (whose room is reused).
void normalize_separators(std::string_view name, std::string& out);

// True when some "/"-separated component is exactly "..".
bool has_parent_component(std::string_view normalized);

// The text after the first "/", or nothing when there is no "/" or
// nothing follows it.
std::optional<std::string_view> shorten_member_name(std::string_view normalized);

}  // namespace quillet
