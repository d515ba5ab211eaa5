// The file operations: bytes from the host, checked as UTF-8, read into the
// records and rendered back, all in this thread's lockfile buffers. The
// document is rendered whole before the file system is touched, so an
// invalid document never creates or changes a file.
#include "lockfile/lockfile_files.hpp"

#include "lockfile/lockfile_parser.hpp"
#include "lockfile/render.hpp"
#include "platform/fs.hpp"
#include "text/utf8.hpp"

namespace quillet {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

#if QUILLET_INDEXED_READER
static_assert(kTextPadding >= kIndexPadding);
#endif

std::expected<void, std::string> read_compact(std::string_view text, LockfileBuffers& buffers, Readers readers) {
    // The fast reader checks UTF-8 by the same rules as it indexes the text;
    // whatever it does not take, the exact reader reads after its own check.
    bool read = false;
#if QUILLET_INDEXED_READER
    read = readers == Readers::Both && buffers.index.read(text, buffers.lockfile);
#else
    (void)readers;
#endif
    if (!read) {
        // A byte order mark is kept: it is not whitespace, so the reader refuses it.
        if (!is_valid_utf8(text)) return std::unexpected(std::string(kInvalidUtf8));
        if (auto parsed = parse_lockfile(text, buffers.lockfile); !parsed)
            return std::unexpected(parsed.error().display());
    }
    render_lockfile(buffers.lockfile, Layout::Compact, buffers.output);
    return {};
}

std::expected<LentText, std::string> read_lockfile(std::string_view path) {
    ThreadBuffers buffers;
    if (auto read = platform::read_whole_file(path, buffers->file, kTextPadding); !read)
        return std::unexpected(read.error().text());
    if (auto compact = read_compact(buffers->file, *buffers); !compact) return std::unexpected(compact.error());
    return buffers.hand_over_output();
}

std::expected<void, LockfileWriteError> write_lockfile(std::string_view path, std::string_view json_content) {
    ThreadBuffers buffers;
    if (auto parsed = parse_lockfile(json_content, buffers->lockfile); !parsed) {
        return std::unexpected(LockfileWriteError{LockfileWriteError::Kind::InvalidDocument, parsed.error().display()});
    }
    render_lockfile(buffers->lockfile, Layout::Indented, buffers->output, "\n");
    if (auto written = platform::replace_file(path, buffers->output); !written)
        return std::unexpected(LockfileWriteError{LockfileWriteError::Kind::File, written.error().text()});
    return {};
}

}  // namespace quillet
