// POSIX host file system (Linux): the system calls behind fs.cpp's rules.
// Error texts are the C library's description and errno. Beneath a
// destination, folders are opened with openat2 and RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS where the kernel has it (one call for a whole
// relative path), otherwise one component at a time with O_NOFOLLOW; files
// are created with O_EXCL | O_NOFOLLOW, so nothing is ever written through.
// Folder handles are O_PATH: creating beneath a folder needs only the
// rights a path would, not the right to list it. Replacing a whole file is
// replace_posix.cpp.
#include "platform/fs_host.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/io_posix.hpp"

namespace quillet::platform {
namespace {

using namespace posix;

// Whether the kernel resolves a path beneath a handle in one call: a
// property of the process (its kernel), found out on first use.
std::atomic<bool> resolve_beneath{true};

// A name as the host takes it, NUL-terminated, on the stack; names reach it
// only once their length is checked against the host's limit.
class CName {
public:
    explicit CName(std::string_view name) {
        std::memcpy(buffer_, name.data(), name.size());
        buffer_[name.size()] = '\0';
    }
    char* get() { return buffer_; }

private:
    char buffer_[PATH_MAX];
};

int fd_of(NativeHandle handle) { return static_cast<int>(handle); }

FsResult<> create_one_directory(const char* path) {
    if (::mkdir(path, 0777) == 0) return {};
    int error = errno;
    struct stat st{};
    if (error == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(error);
}

// Each ancestor in turn, from the top; ones that exist are accepted, and
// links among them are followed (the caller named this path).
FsResult<> create_directories(std::string_view path) {
    std::string name(path);
    for (std::size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        name[slash] = '\0';
        auto made = create_one_directory(name.c_str());
        name[slash] = '/';
        if (!made) return made;
    }
    return create_one_directory(name.c_str());
}

// Opens one component beneath `folder`, never following a link. A link
// reports the host's error for a link in a path, as openat2 would.
int open_component(int folder, const char* name) {
    int fd = retry_interrupted([&] { return ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0 && errno == ENOTDIR) {
        struct stat st{};
        bool link = ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        errno = link ? ELOOP : ENOTDIR;
    }
    return fd;
}

int refuse_escape() {
    errno = EXDEV;
    return -1;
}

// One component at a time, never following a link and never above
// `folder`: ".." fails as it does for openat2 beneath a handle.
int open_walking(int folder, char* relative) {
    Fd current;
    int at = folder;
    for (char* component = relative;;) {
        char* slash = std::strchr(component, '/');
        if (slash) *slash = '\0';
        Fd next(std::strcmp(component, "..") == 0 ? refuse_escape() : open_component(at, component));
        if (slash) *slash = '/';
        if (!next) return -1;
        current = std::move(next);
        at = current.get();
        if (!slash) return current.release();
        component = slash + 1;
    }
}

}  // namespace

std::size_t folder_handle_budget() {
    rlimit limit{};
    rlim_t open_files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    if (open_files == RLIM_INFINITY) open_files = 1 << 20;
    return std::clamp<rlim_t>(open_files / 4, 8, 1024);
}

namespace host {

FsError::Kind kind_of(int code) {
    return code == ENOENT                     ? FsError::Kind::NotFound
           : code == EEXIST                   ? FsError::Kind::AlreadyExists
           : code == ENOTDIR                  ? FsError::Kind::NotADirectory
           : code == EMFILE || code == ENFILE ? FsError::Kind::OutOfHandles
                                              : FsError::Kind::Other;
}

std::string description(int code) {
    char buffer[256];
    // The GNU form: returns the description, in `buffer` or a constant.
    return ::strerror_r(code, buffer, sizeof buffer);
}

FsError path_not_found() { return FsError::host(ENOENT); }
FsError is_a_directory() { return FsError::host(EISDIR); }
FsError name_too_long() { return FsError::host(ENAMETOOLONG); }

std::size_t path_units(std::string_view name) { return name.size(); }
const std::size_t kPathUnitLimit = PATH_MAX;

std::uint64_t random_bits() {
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == sizeof v) return v;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(::getpid());
}

FsResult<std::string> read_whole_file(std::string_view path) {
    std::string name(path);
    Fd fd(retry_interrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd) return last_error();

    // Read straight into the string, sized from the file (one byte more, so
    // the end shows without a second pass) and grown while more comes.
    struct stat st{};
    std::size_t room = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 0;
    room = std::max<std::size_t>(room, 65536);
    std::string content;
    std::size_t size = 0;
    int error = 0;
    for (bool end = false; !end; room *= 2) {
        content.resize_and_overwrite(room, [&](char* bytes, std::size_t capacity) {
            while (size < capacity) {
                ssize_t n = ::read(fd.get(), bytes + size, capacity - size);
                if (n < 0 && repeat_interrupted()) continue;
                if (n <= 0) {
                    error = n < 0 ? errno : 0;
                    end = true;
                    break;
                }
                size += static_cast<std::size_t>(n);
            }
            return size;
        });
    }
    if (error) return fail(error);
    return content;
}

FsResult<NativeHandle> open_destination(std::string_view path) {
    if (!path.empty()) {
        if (auto made = create_directories(path); !made) return std::unexpected(made.error());
    }
    std::string name = path.empty() ? std::string(".") : std::string(path);
    int fd = retry_interrupted([&] { return ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    return opened(fd);
}

FsResult<NativeHandle> open_directory(NativeHandle folder, std::string_view relative) {
    CName name(relative);
    int fd = -1;
    if (resolve_beneath.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        fd = retry_interrupted(
            [&] { return static_cast<int>(::syscall(SYS_openat2, fd_of(folder), name.get(), &how, sizeof how)); });
        // A kernel without openat2 (ENOSYS), a sandbox that forbids it
        // (EPERM, as the seccomp profiles of older container runtimes do)
        // or one that does not know its flags (EINVAL): the walk below
        // keeps the same guarantees, for this call and every later one.
        if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL))
            resolve_beneath.store(false, std::memory_order_relaxed);
        // EAGAIN: a rename raced the lookup; the walk below does not care.
        else if (fd < 0 && errno != EAGAIN) return last_error();
    }
    if (fd < 0) {
        fd = open_walking(fd_of(folder), name.get());
        if (fd < 0) return last_error();
    }
    return fd;
}

FsResult<> make_directory(NativeHandle folder, std::string_view name) {
    return outcome(::mkdirat(fd_of(folder), CName(name).get(), 0777));
}

FsResult<NativeHandle> create_new_file(NativeHandle folder, std::string_view name) {
    CName c_name(name);
    int fd = retry_interrupted([&] {
        return ::openat(fd_of(folder), c_name.get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    return opened(fd);
}

// A folder refuses with EISDIR.
FsResult<> remove_file(NativeHandle folder, std::string_view name) {
    return outcome(::unlinkat(fd_of(folder), CName(name).get(), 0));
}

FsResult<> write_all(NativeHandle file, std::span<const std::byte> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd_of(file), bytes.data() + done, bytes.size() - done);
        if (n < 0 && repeat_interrupted()) continue;
        if (n < 0) return last_error();
        if (n == 0) return std::unexpected(FsError::fixed(kWriteZero));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

FsResult<> close(NativeHandle handle) { return outcome(::close(fd_of(handle))); }

}  // namespace host
}  // namespace quillet::platform
