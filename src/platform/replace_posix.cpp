// Replacing a whole file on a POSIX host: the new content goes into a
// temporary beside the file, takes the old file's owner, mode and (where
// the host carries them over, posix_extras.hpp) extended attributes, is
// flushed, named, and renamed over the old file, and the folder is
// flushed, so that a crash or a killed writer leaves the old content or the
// new one. Where the host has unnamed files, the temporary is one until it
// is whole, so that a killed writer leaves no stray temporary either; where
// the file system has none, or the process cannot name one (an older Linux
// without the capability, and no /proc), the temporary is a named one,
// removed on failure.
#include "platform/fs_host.hpp"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io_posix.hpp"
#include "platform/posix_extras.hpp"

namespace quillet::platform {
namespace {

using namespace posix;

bool is_link(const char* path) {
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// The name the host resolves `path` to, links followed.
FsResult<std::string> resolved_name(const char* path) {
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
    bool found = false;  // a file is there: keep its mode, owner and attributes
    struct stat st{};
    // The empty file this call made where a link led to nothing, removed
    // again should the replacement fail.
    bool created = false;
    struct stat created_st{};
};

// Lets the host resolve `path`, so loops and protected links fail as an
// open would. Fills `existing`; `in_place` is set for a device, pipe or
// socket, which take the bytes themselves (renaming over one would replace
// the node, think of /dev/null).
FsResult<> find_target(const char* path, Existing& existing, bool& in_place) {
    if (::stat(path, &existing.st) != 0) {
        if (errno != ENOENT) return last_error();
        if (!is_link(path)) {
            existing.target = path;  // a new file; a missing folder fails at its open
            return {};
        }
        // A link to nothing: the host creates the file it leads to.
        Fd fd(retry_interrupted([&] { return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666); }));
        if (!fd) return last_error();
        existing.created = ::fstat(fd.get(), &existing.created_st) == 0;
        // The name of the very file made, where the host tells it; a link
        // changed meanwhile would lead the path elsewhere.
        if (name_of_open_file(fd.get(), existing.target)) return {};
        auto name = resolved_name(path);
        if (!name) return std::unexpected(name.error());
        existing.target = std::move(*name);
        return {};
    }
    if (S_ISDIR(existing.st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(existing.st.st_mode)) {
        in_place = true;
        return {};
    }
    existing.found = true;
    if (!is_link(path)) {
        existing.target = path;
    } else {
        auto name = resolved_name(path);
        if (!name) return std::unexpected(name.error());
        existing.target = std::move(*name);
    }
    // Renaming would replace a file we may not write; refuse it as opening would.
    if (::access(existing.target.c_str(), W_OK) != 0) return last_error();
    return {};
}

// Removes the file that find_target made, if its name still holds that
// very file, still empty: what another process put there stays.
void remove_created(const Existing& existing) {
    struct stat st{};
    if (existing.created && ::lstat(existing.target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == existing.created_st.st_dev && st.st_ino == existing.created_st.st_ino && st.st_size == 0)
        ::unlink(existing.target.c_str());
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
        result.fd = Fd(::open(folder.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC));
        result.flushable = false;
    }
    if (!result.fd) return last_error();
    return result;
}

// A named temporary beside the target; `name` holds its name once it exists.
FsResult<Fd> open_named_temporary(int folder, std::string_view base, std::string& name) {
    Fd fd;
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

// A temporary beside the target: unnamed where the host has them, so that a
// writer killed mid-write leaves nothing behind. `name` stays empty then.
FsResult<Fd> open_temporary(int folder, std::string_view base, std::string& name) {
    Fd fd(open_unnamed_file(folder));
    if (fd) return fd;
    if (errno != EOPNOTSUPP) return last_error();
    return open_named_temporary(folder, base, name);
}

// Gives an unnamed temporary its name just before the rename.
FsResult<> name_temporary(int fd, int folder, std::string_view base, std::string& name) {
    auto claimed = claim_temporary_name(
        base, [&](const std::string& candidate) { return link_unnamed_file(fd, folder, candidate.c_str()); });
    if (!claimed) return std::unexpected(claimed.error());
    name = std::move(*claimed);
    return {};
}

// The new content, and what the old file had beyond its bytes, into the
// temporary, flushed.
FsResult<> fill(int fd, const Existing& existing, std::string_view bytes) {
    if (existing.found) {
        // Owner first: changing it may clear the mode's set-id bits. A
        // writer that may not give the file away keeps its own.
        if ((existing.st.st_uid != ::geteuid() || existing.st.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st.st_uid, existing.st.st_gid) != 0 && errno != EPERM)
            return last_error();
        if (::fchmod(fd, existing.st.st_mode & 07777) != 0) return last_error();
        if (auto copied = copy_attributes(existing.target.c_str(), fd); !copied) return copied;
    }
    if (auto written = host::write_all(fd, std::as_bytes(std::span(bytes))); !written) return written;
    if (flush(fd) != 0) return last_error();
    return {};
}

FsResult<> replace_target(const Existing& existing, std::string_view bytes) {
    std::string_view base;
    auto folder = open_folder(existing.target, base);
    if (!folder) return std::unexpected(folder.error());
    int dir = folder->fd.get();
    std::string temp;  // the temporary's name, while it has one

    auto done = [&]() -> FsResult<> {
        auto fd = open_temporary(dir, base, temp);
        if (!fd) return std::unexpected(fd.error());
        if (auto filled = fill(fd->get(), existing, bytes); !filled) return filled;
        if (temp.empty() && !name_temporary(fd->get(), dir, base, temp)) {
            // The host could not name it (an older Linux, no /proc): a
            // named temporary needs neither.
            fd = open_named_temporary(dir, base, temp);
            if (!fd) return std::unexpected(fd.error());
            if (auto filled = fill(fd->get(), existing, bytes); !filled) return filled;
        }
        if (auto closed = host::close(fd->release()); !closed) return closed;
        std::string final_name(base);
        if (::renameat(dir, temp.c_str(), dir, final_name.c_str()) != 0) return last_error();
        temp.clear();
        // The new name survives a power cut only once its folder is flushed.
        if (folder->flushable && flush(dir) != 0 && errno != EINVAL) return last_error();
        return {};
    }();
    if (!temp.empty()) ::unlinkat(dir, temp.c_str(), 0);
    return done;
}

}  // namespace

FsResult<> host::replace_file(std::string_view path, std::string_view bytes) {
    std::string name(path);
    Existing existing;
    bool in_place = false;
    if (auto found = find_target(name.c_str(), existing, in_place); !found) return found;
    if (in_place) return write_in_place(name.c_str(), bytes);
    auto replaced = replace_target(existing, bytes);
    if (!replaced) remove_created(existing);
    return replaced;
}

}  // namespace quillet::platform
