// POSIX host file system (Linux). Error texts are the C library's
// description and errno. Beneath a destination, folders are opened with
// openat2 and RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it
// (one call for a whole relative path), otherwise one component at a time
// with O_NOFOLLOW; files are created with O_EXCL | O_NOFOLLOW and whatever
// stood at the name is unlinked first, so nothing is ever written through.
// Folder handles are O_PATH: creating beneath a folder needs only the
// rights a path would, not the right to list it.
#include "platform/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

namespace quillet::platform {
namespace {

// A descriptor owned for the length of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::unexpected<FsError> fail(int code) { return std::unexpected(FsError::host(code)); }
std::unexpected<FsError> last_error() { return fail(errno); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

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

template <typename Call>
int retry_interrupted(Call call) {
    int result;
    do result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

FsResult<> write_fd(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::unexpected(FsError::fixed(kWriteZero));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

FsResult<> close_checked(Fd& fd) {
    if (::close(fd.release()) != 0) return last_error();
    return {};
}

bool is_link(const char* path) {
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// ---------------------------------------------------------------------------
// Replacing a file

std::string random_suffix() {
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != sizeof v) {
        // Uniqueness comes from O_EXCL anyway; this only spreads the names.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        v = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(::getpid());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(12, '0');
    for (auto& c : s) {
        c = digits[v & 15];
        v >>= 4;
    }
    return s;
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
    auto written = write_fd(fd.get(), bytes.data(), bytes.size());
    auto closed = close_checked(fd);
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

std::string temporary_name(std::string_view base) {
    // Shortened so that the name stays within the host's limit on a name's
    // length; the random part keeps it unique.
    return "." + std::string(base.substr(0, 200)) + ".tmp-" + random_suffix();
}

// A temporary beside the target: unnamed where the host has them, so that a
// writer killed mid-write leaves nothing behind. `name` stays empty then.
FsResult<Fd> open_temporary(int folder, std::string_view base, std::string& name) {
    Fd fd(retry_interrupted([&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }));
    if (fd) return fd;
    // Kernels and file systems without unnamed files say so in these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error();
    for (int attempt = 0;; ++attempt) {
        name = temporary_name(base);
        fd = Fd(retry_interrupted(
            [&] { return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
        if (fd) return fd;
        if (errno != EEXIST || attempt > 100) return last_error();
    }
}

// Gives an unnamed temporary its name just before the rename.
FsResult<> name_temporary(int fd, int folder, std::string_view base, std::string& name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0;; ++attempt) {
        name = temporary_name(base);
        // Linking by descriptor alone needs a capability; the /proc route does not.
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return {};
        if (errno != EEXIST && ::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
        if (errno != EEXIST || attempt > 100) {
            name.clear();
            return last_error();
        }
    }
}

// ---------------------------------------------------------------------------
// Folders beneath a destination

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

int open_walking(int folder, char* relative) {
    Fd current;
    int at = folder;
    for (char* component = relative;;) {
        char* slash = std::strchr(component, '/');
        if (slash) *slash = '\0';
        Fd next(open_component(at, component));
        if (slash) *slash = '/';
        if (!next) return -1;
        current = std::move(next);
        at = current.get();
        if (!slash) return current.release();
        component = slash + 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

FsError FsError::host(int code) {
    Kind kind = code == ENOENT    ? Kind::NotFound
                : code == EEXIST  ? Kind::AlreadyExists
                : code == ENOTDIR ? Kind::NotADirectory
                                  : Kind::Other;
    return FsError(kind, code, {});
}

FsError FsError::fixed(std::string_view text) { return FsError(Kind::Other, 0, text); }

std::string FsError::text() const {
    if (!fixed_.empty()) return std::string(fixed_);
    char buffer[256];
    // The GNU form: returns the description, in `buffer` or a constant.
    std::string description = ::strerror_r(code_, buffer, sizeof buffer);
    while (!description.empty() && (description.back() == ' ' || description.back() == '\n')) description.pop_back();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", code_);
    return description + " (os error " + digits + ")";
}

FsResult<std::string> read_whole_file(std::string_view path) {
    if (has_nul(path)) return std::unexpected(FsError::fixed(kNulInPath));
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
                if (n < 0 && errno == EINTR) continue;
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

FsResult<> replace_file(std::string_view path, std::string_view bytes) {
    if (has_nul(path)) return std::unexpected(FsError::fixed(kNulInPath));
    // No file has an empty name; say so before a temporary lands in the working directory.
    if (path.empty()) return fail(ENOENT);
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
        if (auto written = write_fd(fd->get(), bytes.data(), bytes.size()); !written) return written;
        if (::fsync(fd->get()) != 0) return last_error();
        if (temp.empty()) {
            if (auto named = name_temporary(fd->get(), dir, base, temp); !named) return named;
        }
        if (auto closed = close_checked(*fd); !closed) return closed;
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

// ---------------------------------------------------------------------------

std::size_t folder_handle_budget() {
    rlimit limit{};
    rlim_t open_files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    if (open_files == RLIM_INFINITY) open_files = 1 << 20;
    return std::clamp<rlim_t>(open_files / 16, 8, 256);
}

OutputFile::~OutputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FsResult<> OutputFile::write_all(std::span<const std::byte> bytes) {
    return write_fd(static_cast<int>(handle_), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

FsResult<> OutputFile::close() {
    Fd fd(static_cast<int>(std::exchange(handle_, kNoHandle)));
    return close_checked(fd);
}

// ---------------------------------------------------------------------------

FsResult<Directory> Directory::open_destination(std::string_view path) {
    if (has_nul(path)) return std::unexpected(FsError::fixed(kNulInPath));
    if (!path.empty()) {
        if (auto made = create_directories(path); !made) return std::unexpected(made.error());
    }
    std::string name = path.empty() ? std::string(".") : std::string(path);
    int fd = retry_interrupted([&] { return ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return last_error();
    return Directory(fd, path.size(), true);
}

Directory::~Directory() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FsResult<std::size_t> Directory::path_length_of(std::string_view name) const {
    if (has_nul(name)) return std::unexpected(FsError::fixed(kNulInPath));
    std::size_t length = path_length_ + (path_length_ > 0) + name.size();
    if (length >= PATH_MAX) return fail(ENAMETOOLONG);
    return length;
}

FsResult<Directory> Directory::open_directory(std::string_view relative) {
    auto length = path_length_of(relative);
    if (!length) return std::unexpected(length.error());
    CName name(relative);
    int folder = static_cast<int>(handle_);
    int fd = -1;
    if (resolve_beneath_) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        fd = retry_interrupted([&] { return static_cast<int>(::syscall(SYS_openat2, folder, name.get(), &how, sizeof how)); });
        if (fd < 0 && errno == ENOSYS) resolve_beneath_ = false;
        // EAGAIN: a rename raced the lookup; the walk below does not care.
        else if (fd < 0 && errno != EAGAIN) return last_error();
    }
    if (fd < 0) {
        fd = open_walking(folder, name.get());
        if (fd < 0) return last_error();
    }
    return Directory(fd, *length, resolve_beneath_);
}

FsResult<> Directory::make_directory(std::string_view name) {
    if (auto length = path_length_of(name); !length) return std::unexpected(length.error());
    CName c_name(name);
    if (::mkdirat(static_cast<int>(handle_), c_name.get(), 0777) != 0) return last_error();
    return {};
}

FsResult<OutputFile> Directory::create_file(std::string_view name) {
    if (name.empty()) return fail(EISDIR);
    if (auto length = path_length_of(name); !length) return std::unexpected(length.error());
    CName c_name(name);
    int folder = static_cast<int>(handle_);
    // Replace, never write through: whatever stands at the name is removed
    // and the create repeated, a bounded number of times against a racer.
    for (int attempt = 0;; ++attempt) {
        int fd = retry_interrupted([&] {
            return ::openat(folder, c_name.get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (fd >= 0) return OutputFile(fd);
        if (errno != EEXIST || attempt == 16) return last_error();
        // A directory refuses with EISDIR, which is the failure to report.
        if (::unlinkat(folder, c_name.get(), 0) != 0 && errno != ENOENT) return last_error();
    }
}

}  // namespace quillet::platform
