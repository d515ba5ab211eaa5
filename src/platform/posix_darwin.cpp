// What macOS adds to the POSIX host files. A relative folder is opened in
// one call with O_NOFOLLOW_ANY (macOS 11), which refuses a link anywhere in
// the path, as Linux's RESOLVE_NO_SYMLINKS does. Flushing asks the drive
// to write its cache to the media too (F_FULLFSYNC): fsync alone leaves the
// data in the drive's cache on macOS. The name of a file just made is the
// kernel's (F_GETPATH). A replaced file's extended attributes and ACL go to
// the new one (fcopyfile). There are no unnamed files: a replacement's
// temporary is a named one. Built and linked here, never run here.
#include "platform/posix_extras.hpp"

#include <cerrno>
#include <cstring>

#include <copyfile.h>
#include <fcntl.h>
#include <sys/param.h>
#include <unistd.h>

#include "platform/io_posix.hpp"

namespace quillet::platform::posix {
namespace {

// A ".." component or a leading "/" would leave the folder; the walk
// refuses them with its own error.
bool stays_beneath(const char* relative) {
    if (relative[0] == '/') return false;
    for (const char* component = relative; component;) {
        const char* slash = std::strchr(component, '/');
        std::size_t length = slash ? static_cast<std::size_t>(slash - component) : std::strlen(component);
        if (length == 2 && component[0] == '.' && component[1] == '.') return false;
        component = slash ? slash + 1 : nullptr;
    }
    return true;
}

// What the host answers for an attribute or ACL that it keeps from this
// writer, or that the file system does not have: left behind, as an owner
// that the writer may not give is.
bool kept_from_writer(int error) { return error == EPERM || error == EACCES || error == ENOTSUP; }

}  // namespace

// Reading a folder is what every macOS allows a folder handle; a folder
// that may be passed through but not listed cannot be extracted into.
const int kFolderAccess = O_RDONLY;

int open_directory_beneath(int folder, const char* relative) {
    if (!stays_beneath(relative)) {
        errno = ENOSYS;
        return -1;
    }
    return retry_interrupted([&] {
        return ::openat(folder, relative, kFolderAccess | O_DIRECTORY | O_NOFOLLOW_ANY | O_CLOEXEC);
    });
}

// Built here but never run here: a file is created in its folder, opened
// first, until the one-call form (O_NOFOLLOW_ANY with O_CREAT | O_EXCL) can
// be tried on the host.
int create_file_beneath(int, const char*) {
    errno = ENOSYS;
    return -1;
}

int open_unnamed_file(int) {
    errno = EOPNOTSUPP;
    return -1;
}

FsResult<> link_unnamed_file(int, int, const char*) { return fail(EOPNOTSUPP); }

// A file system that cannot flush the drive's cache (some network and
// FUSE ones) refuses F_FULLFSYNC: fsync is the most it has.
int flush(int fd) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
    if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return -1;
    return ::fsync(fd);
}

bool name_of_open_file(int fd, std::string& name) {
    char path[MAXPATHLEN];
    if (::fcntl(fd, F_GETPATH, path) != 0) return false;
    name = path;
    return true;
}

FsResult<> copy_attributes(const char* from, int to) {
    Fd source(retry_interrupted([&] { return ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!source) return kept_from_writer(errno) ? FsResult<>{} : last_error();
    if (::fcopyfile(source.get(), to, nullptr, COPYFILE_XATTR | COPYFILE_ACL) != 0 && !kept_from_writer(errno))
        return last_error();
    return {};
}

}  // namespace quillet::platform::posix
