// What one POSIX host adds to the calls that every POSIX host has
// (fs_posix.cpp, replace_posix.cpp). Each host has one file defining these,
// and the build takes one: posix_linux.cpp on Linux, posix_plain.cpp where a
// host adds nothing (and for Linux built with QUILLET_PORTABLE_POSIX, so
// that the suite runs the portable path too), posix_darwin.cpp on macOS.
#pragma once

#include <string>

#include "platform/fs.hpp"

namespace quillet::platform::posix {

// The access a folder handle is opened with: the least that lets names be
// opened and created beneath it.
extern const int kFolderAccess;

// Opens the folder `relative` (components joined by "/") beneath `folder`
// in one call, following no link and never leaving `folder`. Returns the
// descriptor, or -1 with errno; ENOSYS where the host cannot, and then the
// caller walks the components one at a time.
int open_directory_beneath(int folder, const char* relative);

// Creates the file `relative` (components joined by "/") beneath `folder`
// for writing in one call, only where nothing stands at its name, following
// no link and never leaving `folder`. Returns the descriptor, or -1 with
// errno; ENOSYS where the host cannot, and then the caller opens the file's
// folder and creates the file there.
int create_file_beneath(int folder, const char* relative);

// An unnamed file in `folder`, open for writing, which a killed writer
// never leaves behind; -1 with errno, EOPNOTSUPP where the host or the file
// system has none.
int open_unnamed_file(int folder);
// Gives the unnamed file `fd` the name `name` in `folder`.
FsResult<> link_unnamed_file(int fd, int folder, const char* name);

// Flushes the file or folder open as `fd` to stable storage, as fsync
// does, or further where the host can; 0, or -1 with errno.
int flush(int fd);

// The name the host knows the file open as `fd` by, where it can tell
// (false otherwise, and then the caller resolves the path it opened).
bool name_of_open_file(int fd, std::string& name);

// Gives the file open as `to` the extended attributes of the file at
// `from`, the access ACL among them, where the host keeps them.
FsResult<> copy_attributes(const char* from, int to);

}  // namespace quillet::platform::posix
