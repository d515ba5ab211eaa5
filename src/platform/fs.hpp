// The host file system, as the operations need it. Every call to the host
// (open, read, write, create directories, rename, error text) lives behind
// this header; a port to another host replaces fs_posix.cpp alone.
//
// Failures are display texts, ready for the caller's error value: either the
// host's "{description} (os error {code})" or one of the fixed texts below.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillet::platform {

// Fixed texts of conditions the host does not describe itself.
inline constexpr std::string_view kNulInPath = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";

using FsResult = std::expected<void, std::string>;

// "{description} (os error {code})" for a host error code.
std::string os_error_text(int code);

// The whole content of an existing file.
std::expected<std::string, std::string> read_whole_file(std::string_view path);

// Replaces the file at `path` with `bytes` so that a crash leaves either the
// old or the new content: a temporary file beside the target is written,
// flushed and renamed over it. A symbolic link at `path` is kept and the file
// it points to is replaced; an existing file keeps its permission bits. An
// existing device, pipe or socket is written in place instead.
FsResult replace_file(std::string_view path, std::string_view bytes);

// Creates the directory and its missing ancestors; an existing directory is
// accepted, an empty path creates nothing.
FsResult create_directories(std::string_view path);

// Creates one directory; an existing directory is accepted. When the parent
// does not exist, `parent_missing` is set so the caller can create it first.
struct DirectoryFailure {
    bool parent_missing;
    std::string text;
};
std::expected<void, DirectoryFailure> create_directory(std::string_view path);

// `base` with one plain name appended; the name is never a root or a drive.
std::string join_path(std::string_view base, std::string_view name);
// The same, appending to `path` in place.
void append_path_component(std::string& path, std::string_view name);

// A file created (or truncated) for writing, closed on destruction.
class OutputFile {
public:
    static std::expected<OutputFile, std::string> create(std::string_view path);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of `bytes`, repeating interrupted and short writes.
    FsResult write_all(std::span<const std::byte> bytes);
    FsResult close();

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quillet::platform
