// The host file system, as the operations need it. Every call to the host
// (open, read, write, create directories, rename, error text) lives behind
// this header. The rules every host shares (no NUL in a name, no empty
// path, the limit on a path's length, the shape of temporary names, retry
// bounds, the form of error texts) are written once in fs.cpp; each host
// file does only its system calls (fs_host.hpp lists them).
//
// Beneath an extraction's destination everything goes through handles:
// the destination is opened once, and every folder and file under it is
// opened or created relative to the handle of its parent folder, or of an
// ancestor where the host resolves the rest of the path beneath a handle in
// one call under the same rules. The rules there, whatever the host:
// - a link (or any other redirection the host has) beneath the destination
//   is never followed: where a folder is needed, a link fails with the
//   host's error for a link met in a path;
// - a file is created new, never written through: whatever else stands at
//   its name (a file, a link, a hard link to a file elsewhere, a pipe, a
//   device) is removed first and never opened, so the new file has the
//   host's default permissions; a directory at its name is a failure;
//   where the file system folds case (or Unicode forms), its name is any
//   name it takes as the same: a.txt replaces an A.txt there, and the new
//   file takes the new spelling;
// - a path that the host would refuse as too long, written out in full
//   from the destination, fails with the host's text for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::platform {

// Fixed texts of conditions the host does not describe itself.
inline constexpr std::string_view kNulInPath = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";

// A failure: a host error code, or one of the fixed texts above. The text
// is built only when asked for, so failures that callers expect and handle
// (a folder not there yet) cost nothing.
class FsError {
public:
    // OutOfHandles: the process's (or the system's) table of open files is full.
    enum class Kind : std::uint8_t { NotFound, AlreadyExists, NotADirectory, OutOfHandles, Other };

    static FsError host(int code);               // classified by the host file
    static FsError fixed(std::string_view text);  // one of the fixed texts

    Kind kind() const { return kind_; }
    // "{description} (os error {code})", or the fixed text.
    std::string text() const;

private:
    FsError(Kind kind, int code, std::string_view fixed) : kind_(kind), code_(code), fixed_(fixed) {}
    Kind kind_;
    int code_;
    std::string_view fixed_;
};

template <typename T = void>
using FsResult = std::expected<T, FsError>;

// A file descriptor or a handle, as the host has it; kNoHandle for none.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Replaces `content` with the whole content of an existing file, reusing
// its memory, and leaves room for `spare` more bytes past the end (for a
// reader that looks past it).
FsResult<> read_whole_file(std::string_view path, std::string& content, std::size_t spare = 0);

// The same into a new string.
inline FsResult<std::string> read_whole_file(std::string_view path) {
    std::string content;
    if (auto read = read_whole_file(path, content); !read) return std::unexpected(read.error());
    return content;
}

// Replaces the file at `path` with `bytes` so that a crash leaves either the
// old or the new content, and flushes it and its folder. The host resolves
// the path (links, loops and its link protections included); a link at
// `path` stays a link and the file it leads to is replaced, keeping its
// permissions and, where the writer may set them, its owner and group and
// its extended attributes (the access ACL among them). A file that this
// call made where a link led to nothing is removed again if the call
// fails. An existing device, pipe or socket is written in place instead.
FsResult<> replace_file(std::string_view path, std::string_view bytes);

// How many folder handles callers may keep open between uses, all of them
// together, in the whole process: a share of what the process may open, so
// that any number of extractions side by side stay far from the limit.
std::size_t folder_handle_budget();

// A file open for writing, closed on destruction.
class OutputFile {
public:
    OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    OutputFile& operator=(OutputFile&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of `bytes`, repeating interrupted and short writes.
    FsResult<> write_all(std::span<const std::byte> bytes);
    FsResult<> close();

private:
    friend class Directory;
    explicit OutputFile(NativeHandle handle) : handle_(handle) {}
    NativeHandle handle_;
};

// An open folder beneath which names are opened and created by handle.
// Names are relative to this folder: plain components (never empty, ".",
// ".." or a root), joined by "/".
class Directory {
public:
    // Creates `path` and its missing ancestors and opens it. The caller
    // named this path, so links in it are followed; an empty path is the
    // working directory.
    static FsResult<Directory> open_destination(std::string_view path);

    Directory(Directory&& other) noexcept
        : handle_(std::exchange(other.handle_, kNoHandle)), path_length_(other.path_length_) {}
    Directory& operator=(Directory&& other) noexcept {
        std::swap(handle_, other.handle_);
        path_length_ = other.path_length_;
        return *this;
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    // Opens the existing folder `relative`, one or more components deep.
    FsResult<Directory> open_directory(std::string_view relative);
    // Creates the folder `name` (one component); AlreadyExists when
    // something stands there already.
    FsResult<> make_directory(std::string_view name);
    // Creates the file `name` (one component) for writing, replacing what
    // stands there (see the rules above). An empty name is this folder
    // itself, which no file replaces: the host's failure for a directory.
    FsResult<OutputFile> create_file(std::string_view name);
    // Creates the file `relative` (components joined by "/", the last its
    // name) for writing in one call, where nothing stands at its name and
    // every folder on the way is one: no link is followed and nothing is
    // replaced. Any failure leaves the disk as it was, so the caller can
    // then open the folder and use create_file; a host that cannot resolve
    // a path beneath a handle in one call always fails.
    FsResult<OutputFile> create_new_file_beneath(std::string_view relative);

private:
    Directory(NativeHandle handle, std::size_t path_length) : handle_(handle), path_length_(path_length) {}
    // The length of the path written out from the destination to `name` in
    // this folder; a failure when the host would refuse a path that long.
    FsResult<std::size_t> path_length_of(std::string_view name) const;

    NativeHandle handle_;
    std::size_t path_length_;  // of this folder's path, written out in full
};

}  // namespace quillet::platform
