// Fuzz target: the lockfile reader and both renderings. Besides "no crash",
// it checks that what is written reads back to the same document: the
// compact and the indented rendering of a parsed document parse again and
// render to the very same bytes; and a document said to need no escapes
// renders the same when every string is scanned for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lockfile/json_error.hpp"
#include "lockfile/lockfile_parser.hpp"
#include "lockfile/render.hpp"
#include "text/utf8.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both callers hand over valid UTF-8 only.
    if (!quillet::is_valid_utf8(text)) return 0;
    auto parsed = quillet::parse_lockfile(text);
    if (!parsed) return 0;
    std::string compact = quillet::render_compact(*parsed);
    std::string pretty = quillet::render_pretty(*parsed);
    require(quillet::is_valid_utf8(compact));
    if (parsed->plain_strings) {
        // The reader's word that no string needs an escape: scanning them all finds none.
        parsed->plain_strings = false;
        require(quillet::render_compact(*parsed) == compact);
    }
    auto from_compact = quillet::parse_lockfile(compact);
    auto from_pretty = quillet::parse_lockfile(pretty);
    require(from_compact && from_pretty);
    require(quillet::render_compact(*from_compact) == compact);
    require(quillet::render_compact(*from_pretty) == compact);
    return 0;
}
