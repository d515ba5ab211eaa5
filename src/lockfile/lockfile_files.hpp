// The two lockfile operations on files: reading returns the normalised
// compact text, writing stores the normalised indented text. Failures are
// display texts; writing also says whether the document or the file failed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lockfile/lockfile_buffers.hpp"
#include "text/lent_text.hpp"

namespace quillet {

// The file's document in compact form, or the text of what went wrong
// (host error, invalid UTF-8, or the reading error with its position). The
// text is lent from this thread's lockfile buffers: copy it before the
// thread's next lockfile call.
std::expected<LentText, std::string> read_lockfile(std::string_view path);

// Which readers may read a text: both (the fast one first, where it is
// built), or the exact one alone, against which the tests hold the other.
enum class Readers { Both, ExactOnly };

// Reads lockfile bytes as read_lockfile does once it has them: replaces
// `buffers.output` with their compact text, or returns the failure text.
// `text` has kTextPadding readable bytes past its end (the file buffer has).
inline constexpr std::size_t kTextPadding = 64;
std::expected<void, std::string> read_compact(std::string_view text, LockfileBuffers& buffers,
                                              Readers readers = Readers::Both);

struct LockfileWriteError {
    enum class Kind { InvalidDocument, File };
    Kind kind;
    std::string text;
};

// Reads `json_content` as a lockfile and replaces the file at `path` with its
// indented form and one final line feed. An invalid document never reaches
// the file system; a failed write leaves the old file whole.
std::expected<void, LockfileWriteError> write_lockfile(std::string_view path, std::string_view json_content);

}  // namespace quillet
