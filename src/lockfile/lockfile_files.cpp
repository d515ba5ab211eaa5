// The file operations: bytes from the host, checked as UTF-8, read into the
// records and rendered back. The document is rendered whole before the file
// system is touched, so an invalid document never creates or changes a file.
#include "lockfile/lockfile_files.hpp"

#include "lockfile/lockfile_parser.hpp"
#include "lockfile/render.hpp"
#include "text/utf8.hpp"
#include "platform/fs.hpp"

namespace quillet {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

std::expected<std::string, std::string> read_lockfile(std::string_view path) {
    auto content = platform::read_whole_file(path);
    if (!content) return std::unexpected(content.error().text());
    // A byte order mark is kept: it is not whitespace, so the reader refuses it.
    if (!is_valid_utf8(*content)) return std::unexpected(std::string(kInvalidUtf8));
    auto lockfile = parse_lockfile(*content);
    if (!lockfile) return std::unexpected(lockfile.error().display());
    // Sized for the usual file, which is longer than its compact form; the buffer grows if it must.
    return render_lockfile(*lockfile, Layout::Compact, content->size() + 64);
}

std::expected<void, LockfileWriteError> write_lockfile(std::string_view path, std::string_view json_content) {
    auto lockfile = parse_lockfile(json_content);
    if (!lockfile) {
        return std::unexpected(LockfileWriteError{LockfileWriteError::Kind::InvalidDocument, lockfile.error().display()});
    }
    // Indentation adds about a quarter to a compact text; the buffer grows if it must.
    std::string text = render_lockfile(*lockfile, Layout::Indented, json_content.size() + json_content.size() / 4 + 64);
    text.push_back('\n');
    if (auto written = platform::replace_file(path, text); !written)
        return std::unexpected(LockfileWriteError{LockfileWriteError::Kind::File, written.error().text()});
    return {};
}

}  // namespace quillet
