// What Linux adds to the POSIX host files. Folder handles are O_PATH:
// creating beneath a folder needs only the rights a path would, not the
// right to list it. A relative folder is opened in one openat2 call with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it. A
// replacement's temporary is unnamed (O_TMPFILE) until it is whole, and the
// extended attributes of a replaced file (its access ACL among them) go to
// the new one.
#include "platform/posix_extras.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/io_posix.hpp"

namespace quillet::platform::posix {
namespace {

// Whether the kernel resolves a path beneath a handle in one call: a
// property of the process (its kernel), found out on first use.
std::atomic<bool> resolve_beneath{true};

// What the host answers for an extended attribute that it keeps from this
// writer, or does not have: such an attribute is left behind, as an owner
// that the writer may not give is.
bool kept_from_writer(int error) { return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA; }

// The list of a file's extended attributes, or one's value, read again
// while it grows meanwhile; none when kept from this writer.
template <typename Read>
FsResult<std::optional<std::string>> read_attribute(Read read) {
    for (;;) {
        std::string text;
        ssize_t size = read(nullptr, 0);
        if (size > 0) {
            text.resize(static_cast<std::size_t>(size));
            size = read(text.data(), text.size());
        }
        if (size >= 0) {
            text.resize(static_cast<std::size_t>(size));
            return text;
        }
        if (kept_from_writer(errno)) return std::nullopt;
        if (errno != ERANGE) return last_error();
    }
}

// `relative` beneath `folder` in one openat2 call, following no link and
// never leaving `folder`; ENOSYS once the kernel is known not to have it.
int open_beneath(int folder, const char* relative, std::uint64_t flags, std::uint64_t mode) {
    if (!resolve_beneath.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return retry_interrupted([&] { return static_cast<int>(::syscall(SYS_openat2, folder, relative, &how, sizeof how)); });
}

}  // namespace

const int kFolderAccess = O_PATH;

int open_directory_beneath(int folder, const char* relative) {
    int fd = open_beneath(folder, relative, O_PATH | O_DIRECTORY, 0);
    if (fd >= 0) return fd;
    // A kernel without openat2 (ENOSYS), a sandbox that forbids it (EPERM,
    // as the seccomp profiles of older container runtimes do) or one that
    // does not know its flags (EINVAL): the walk keeps the same guarantees,
    // for this call and every later one.
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL) {
        resolve_beneath.store(false, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    // EAGAIN: a rename raced the lookup; the walk does not care.
    else if (errno == EAGAIN) errno = ENOSYS;
    return -1;
}

// Folders are opened before any file is created beneath them, so whether
// the kernel resolves beneath a handle is known by then; any failure here
// sends the caller the careful way.
int create_file_beneath(int folder, const char* relative) {
    return open_beneath(folder, relative, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

int open_unnamed_file(int folder) {
    int fd = retry_interrupted([&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    // Kernels and file systems without unnamed files say so in these ways.
    if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
    return fd;
}

FsResult<> link_unnamed_file(int fd, int folder, const char* name) {
    // Linking by descriptor alone needs a capability on older kernels; the /proc route does not.
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return {};
    if (errno == EEXIST) return last_error();
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return outcome(::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW));
}

int flush(int fd) { return ::fsync(fd); }

bool name_of_open_file(int, std::string&) { return false; }

// The access ACL's mask is the mode's group bits, so without the ACL the
// group would gain what it gave only to named users.
FsResult<> copy_attributes(const char* from, int to) {
    auto names = read_attribute([&](char* list, std::size_t size) { return ::llistxattr(from, list, size); });
    if (!names) return std::unexpected(names.error());
    if (!*names) return {};
    for (std::string_view list = **names; !list.empty();) {
        std::string name(list.substr(0, list.find('\0')));
        list.remove_prefix(std::min(list.size(), name.size() + 1));
        auto value = read_attribute(
            [&](char* data, std::size_t size) { return ::lgetxattr(from, name.c_str(), data, size); });
        if (!value) return std::unexpected(value.error());
        if (*value && ::fsetxattr(to, name.c_str(), (*value)->data(), (*value)->size(), 0) != 0 &&
            !kept_from_writer(errno))
            return last_error();
    }
    return {};
}

}  // namespace quillet::platform::posix
