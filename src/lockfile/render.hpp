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

// Replaces `out` with the document's text, followed by `ending` (nothing, or
// the line feed that ends a file); `out`'s memory is reused.
void render_lockfile(const Lockfile& lockfile, Layout layout, std::string& out, std::string_view ending = {});

}  // namespace quillet
