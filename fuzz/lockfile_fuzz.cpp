// Fuzz target: the lockfile reader and both renderings, as the two file
// operations use them. Besides "no crash", it checks that what is written
// reads back to the same document: the text that reading returns and the text
// that writing stores both parse again and render to the very same bytes; and
// a document said to need no escapes renders the same when every string is
// scanned for them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lockfile/lockfile_parser.hpp"
#include "lockfile/render.hpp"
#include "text/utf8.hpp"

#include "require.hpp"

namespace {

// What read_lockfile returns, and what write_lockfile stores.
std::string returned_text(const quillet::Lockfile& lockfile) {
    std::string text;
    quillet::render_lockfile(lockfile, quillet::Layout::Compact, text);
    return text;
}
std::string stored_text(const quillet::Lockfile& lockfile) {
    std::string text;
    quillet::render_lockfile(lockfile, quillet::Layout::Indented, text, "\n");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both callers hand over valid UTF-8 only.
    if (!quillet::is_valid_utf8(text)) return 0;
    quillet::Lockfile parsed;
    if (!quillet::parse_lockfile(text, parsed)) return 0;
    std::string compact = returned_text(parsed);
    std::string stored = stored_text(parsed);
    require(quillet::is_valid_utf8(compact));
    if (parsed.plain_strings) {
        // The reader's word that no string needs an escape: scanning them all finds none.
        parsed.plain_strings = false;
        require(returned_text(parsed) == compact);
    }
    quillet::Lockfile from_compact, from_stored;
    require(quillet::parse_lockfile(compact, from_compact) && quillet::parse_lockfile(stored, from_stored));
    require(returned_text(from_compact) == compact);
    require(returned_text(from_stored) == compact);
    return 0;
}
