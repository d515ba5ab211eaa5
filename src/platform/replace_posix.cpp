// Replacing a whole file on a POSIX host: the new content goes into an
// unnamed temporary beside the file (O_TMPFILE; a named one where the file
// system has none), is flushed, named, and renamed over the old file, and
// the folder is flushed, so that a crash or a killed writer leaves the old
// content or the new one and no stray temporary.
#include "platform/fs_host.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io_posix.hpp"

namespace quillet::platform {
namespace {

using namespace posix;

bool is_link(const char* path) {
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// The name the host resolved an open file to, through the process's view of
// its own descriptors.
FsResult<std::string> resolved_name(int fd, const char* path) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link, target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) return std::string(target, static_cast<std::size_t>(n));
    // Without /proc the C library resolves the name the same way.
    char* real = ::realpath(path, nullptr);
    if (!real) return last_error();
    std::string name(real);
    std::free(real);
    return name;
}

FsResult<> write_in_place(const char* path, std::string_view bytes) {
    Fd fd(retry_interrupted([&] { return ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY); }));
    if (!fd) return last_error();
    auto written = host::write_all(fd.get(), std::as_bytes(std::span(bytes)));
    auto closed = host::close(fd.release());
    return written ? closed : written;
}

// What stands at a path before it is replaced.
struct Existing {
    std::string target;  // the name to replace: the path, or where its link leads
    bool found = false;  // a file is there: keep its mode and owner
    struct stat st{};
};

// Lets the host resolve `path`, so loops and protected links fail as an
// open would. Fills `existing`; `in_place` is set for a device, pipe or
// socket, which take the bytes themselves (renaming over one would replace
// the node, think of /dev/null).
FsResult<> find_target(const char* path, Existing& existing, bool& in_place) {
    Fd fd(retry_interrupted([&] { return ::open(path, O_PATH | O_CLOEXEC); }));
    if (!fd) {
        if (errno != ENOENT || !is_link(path)) {
            if (errno != ENOENT) return last_error();
            existing.target = path;  // a new file; a missing folder fails at its open
            return {};
        }
        // A link to nothing: the host creates the file it leads to.
        fd = Fd(retry_interrupted([&] { return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666); }));
        if (!fd) return last_error();
        auto name = resolved_name(fd.get(), path);
        if (!name) return std::unexpected(name.error());
        existing.target = std::move(*name);
        return {};
    }
    if (::fstat(fd.get(), &existing.st) != 0) return last_error();
    if (S_ISDIR(existing.st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(existing.st.st_mode)) {
        in_place = true;
        return {};
    }
    existing.found = true;
    if (!is_link(path)) {
        existing.target = path;
    } else {
        auto name = resolved_name(fd.get(), path);
        if (!name) return std::unexpected(name.error());
        existing.target = std::move(*name);
    }
    // Renaming would replace a file we may not write; refuse it as opening would.
    if (::access(existing.target.c_str(), W_OK) != 0) return last_error();
    return {};
}

// The folder holding the target, open so that it can be flushed; a folder
// we may pass through but not read is used without the flush.
struct Folder {
    Fd fd;
    bool flushable = true;
};

FsResult<Folder> open_folder(const std::string& target, std::string_view& base) {
    auto slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    base = std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1);
    Folder result;
    result.fd = Fd(retry_interrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!result.fd && errno == EACCES) {
        result.fd = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        result.flushable = false;
    }
    if (!result.fd) return last_error();
    return result;
}

// A temporary beside the target: unnamed where the host has them, so that a
// writer killed mid-write leaves nothing behind. `name` stays empty then.
FsResult<Fd> open_temporary(int folder, std::string_view base, std::string& name) {
    Fd fd(retry_interrupted([&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }));
    if (fd) return fd;
    // Kernels and file systems without unnamed files say so in these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error();
    auto claimed = claim_temporary_name(base, [&](const std::string& candidate) -> FsResult<> {
        fd = Fd(retry_interrupted(
            [&] { return ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
        if (!fd) return last_error();
        return {};
    });
    if (!claimed) return std::unexpected(claimed.error());
    name = std::move(*claimed);
    return fd;
}

// Gives an unnamed temporary its name just before the rename.
FsResult<> name_temporary(int fd, int folder, std::string_view base, std::string& name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    auto claimed = claim_temporary_name(base, [&](const std::string& candidate) -> FsResult<> {
        // Linking by descriptor alone needs a capability; the /proc route does not.
        if (::linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH) == 0) return {};
        if (errno != EEXIST && ::linkat(AT_FDCWD, self, folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
        return last_error();
    });
    if (!claimed) return std::unexpected(claimed.error());
    name = std::move(*claimed);
    return {};
}

}  // namespace

FsResult<> host::replace_file(std::string_view path, std::string_view bytes) {
    std::string name(path);
    Existing existing;
    bool in_place = false;
    if (auto found = find_target(name.c_str(), existing, in_place); !found) return found;
    if (in_place) return write_in_place(name.c_str(), bytes);

    std::string_view base;
    auto folder = open_folder(existing.target, base);
    if (!folder) return std::unexpected(folder.error());
    int dir = folder->fd.get();
    std::string temp;
    auto fd = open_temporary(dir, base, temp);
    if (!fd) return std::unexpected(fd.error());

    auto done = [&]() -> FsResult<> {
        if (existing.found) {
            // Owner first: changing it may clear the mode's set-id bits. A
            // writer that may not give the file away keeps its own.
            if ((existing.st.st_uid != ::geteuid() || existing.st.st_gid != ::getegid()) &&
                ::fchown(fd->get(), existing.st.st_uid, existing.st.st_gid) != 0 && errno != EPERM)
                return last_error();
            if (::fchmod(fd->get(), existing.st.st_mode & 07777) != 0) return last_error();
        }
        if (auto written = host::write_all(fd->get(), std::as_bytes(std::span(bytes))); !written) return written;
        if (::fsync(fd->get()) != 0) return last_error();
        if (temp.empty()) {
            if (auto named = name_temporary(fd->get(), dir, base, temp); !named) return named;
        }
        if (auto closed = host::close(fd->release()); !closed) return closed;
        std::string final_name(base);
        if (::renameat(dir, temp.c_str(), dir, final_name.c_str()) != 0) return last_error();
        temp.clear();
        // The new name survives a power cut only once its folder is flushed.
        if (folder->flushable && ::fsync(dir) != 0 && errno != EINVAL) return last_error();
        return {};
    }();
    if (!temp.empty()) ::unlinkat(dir, temp.c_str(), 0);
    return done;
}

}  // namespace quillet::platform
