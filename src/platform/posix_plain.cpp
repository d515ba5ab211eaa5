// A POSIX host that adds nothing to the calls every POSIX host has: folders
// are walked one component at a time, a replacement's temporary is a named
// one from the start, and extended attributes, which such a host keeps (if
// at all) in ways of its own, are not carried over. Folder handles are
// opened for search only where the C library has O_SEARCH (macOS, FreeBSD,
// musl), so that, as with Linux's O_PATH, creating beneath a folder needs
// only the rights a path would; elsewhere (glibc) they are opened for
// reading, and a folder that may be passed through but not listed cannot be
// extracted into.
#include "platform/posix_extras.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/io_posix.hpp"

namespace quillet::platform::posix {

#ifdef O_SEARCH
const int kFolderAccess = O_SEARCH;
#else
const int kFolderAccess = O_RDONLY;
#endif

int open_directory_beneath(int, const char*) {
    errno = ENOSYS;
    return -1;
}

int create_file_beneath(int, const char*) {
    errno = ENOSYS;
    return -1;
}

int open_unnamed_file(int) {
    errno = EOPNOTSUPP;
    return -1;
}

FsResult<> link_unnamed_file(int, int, const char*) { return fail(EOPNOTSUPP); }

int flush(int fd) { return ::fsync(fd); }

bool name_of_open_file(int, std::string&) { return false; }

FsResult<> copy_attributes(const char*, int) { return {}; }

}  // namespace quillet::platform::posix
