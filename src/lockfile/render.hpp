// Lockfile records to JSON text. One renderer serves both layouts: compact
// (no whitespace, what read_lockfile returns) and indented (two spaces a
// level, what write_lockfile stores). Every field is written, absent values
// as null, in the records' fixed field order.
#pragma once

#include <string>
#include <string_view>

#include "lockfile/records.hpp"

namespace quillet {

enum class Layout { Compact, Indented };

// The document's text, without a final line feed. `capacity` sizes the buffer up front.
std::string render_lockfile(const Lockfile& lockfile, Layout layout, std::size_t capacity = 0);

inline std::string render_compact(const Lockfile& lockfile) { return render_lockfile(lockfile, Layout::Compact); }
inline std::string render_pretty(const Lockfile& lockfile) { return render_lockfile(lockfile, Layout::Indented); }

// A JSON string literal: quotes, backslashes and U+0000 to U+001F escaped,
// everything else as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quillet
