// POSIX host file system: the system calls behind fs.cpp's rules that every
// POSIX host has, with what one host adds in a file of its own
// (posix_extras.hpp). Error texts are the C library's description and
// errno. Beneath a destination, folders are opened one component at a time
// with O_NOFOLLOW, unless the host opens a relative path beneath a handle
// in one call; files are created with O_EXCL | O_NOFOLLOW, so nothing is
// ever written through. Replacing a whole file is replace_posix.cpp.
#include "platform/fs_host.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io_posix.hpp"
#include "platform/posix_extras.hpp"

namespace quillet::platform {
namespace {

using namespace posix;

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

// strerror_r comes in two forms: POSIX's returns a status and leaves the
// text in the buffer (musl, macOS, glibc without _GNU_SOURCE), also for a
// code it does not know; GNU's returns the text, in the buffer or a
// constant (glibc with _GNU_SOURCE, which g++ defines). The overload that
// matches the C library's form takes its result.
[[maybe_unused]] std::string error_text(int, const char* buffer) { return buffer; }
[[maybe_unused]] std::string error_text(const char* text, const char*) { return text; }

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
// reports the host's error for a link in a path.
int open_component(int folder, const char* name) {
    int fd = retry_interrupted(
        [&] { return ::openat(folder, name, kFolderAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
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
// `folder`: ".." fails as a path that leaves a handle does on Linux.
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
    char buffer[256] = "";
    return error_text(::strerror_r(code, buffer, sizeof buffer), buffer);
}

FsError path_not_found() { return FsError::host(ENOENT); }
FsError is_a_directory() { return FsError::host(EISDIR); }
FsError name_too_long() { return FsError::host(ENAMETOOLONG); }

std::size_t path_units(std::string_view name) { return name.size(); }
const std::size_t kPathUnitLimit = PATH_MAX;

std::uint64_t random_bits() {
    std::uint64_t v = 0;
    if (::getentropy(&v, sizeof v) == 0) return v;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(::getpid());
}

FsResult<> read_whole_file(std::string_view path, std::string& content, std::size_t spare) {
    std::string name(path);
    Fd fd(retry_interrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd) return last_error();

    // Read straight into the string, sized from the file (one byte more, so
    // the end shows without a second pass) and grown while more comes.
    struct stat st{};
    std::size_t room = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 0;
    room = std::max<std::size_t>(room, 65536);
    content.clear();  // a string that must grow copies nothing of its last content
    std::size_t size = 0;
    int error = 0;
    for (bool end = false; !end; room *= 2) {
        content.resize_and_overwrite(room + spare, [&](char* bytes, std::size_t) {
            while (size < room) {
                ssize_t n = ::read(fd.get(), bytes + size, room - size);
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
    return {};
}

FsResult<NativeHandle> open_destination(std::string_view path) {
    if (!path.empty()) {
        if (auto made = create_directories(path); !made) return std::unexpected(made.error());
    }
    std::string name = path.empty() ? std::string(".") : std::string(path);
    int fd = retry_interrupted([&] { return ::open(name.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC); });
    return opened(fd);
}

FsResult<NativeHandle> open_directory(NativeHandle folder, std::string_view relative) {
    CName name(relative);
    int fd = open_directory_beneath(fd_of(folder), name.get());
    if (fd < 0 && errno == ENOSYS) fd = open_walking(fd_of(folder), name.get());
    return opened(fd);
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

FsResult<NativeHandle> create_new_file_beneath(NativeHandle folder, std::string_view relative) {
    return opened(create_file_beneath(fd_of(folder), CName(relative).get()));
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
