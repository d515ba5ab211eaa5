// The two lockfile operations on files: reading returns the normalised
// compact text, writing stores the normalised indented text. Failures are
// display texts; writing also says whether the document or the file failed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillet {

// The file's document in compact form, or the text of what went wrong
// (host error, invalid UTF-8, or the reading error with its position).
std::expected<std::string, std::string> read_lockfile(std::string_view path);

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
