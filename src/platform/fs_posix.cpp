// POSIX host file system. Error texts are strerror's description and errno.
#include "platform/fs.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform {
namespace {

std::string last_error() { return os_error_text(errno); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

FsResult write_fd(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) return std::unexpected(std::string(kWriteZero));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Follows symbolic links from `path` to the name of the file they lead to,
// which may not exist yet. Loops are left to the host to report.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0) return path;
        std::string next(target, static_cast<std::size_t>(n));
        if (next.empty() || next[0] != '/') {
            auto slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
    return path;
}

FsResult write_in_place(const std::string& path, std::string_view bytes) {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    auto written = write_fd(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 && written) return std::unexpected(last_error());
    return written;
}

std::string random_suffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(12, '0');
    auto v = rng();
    for (auto& c : s) {
        c = digits[v & 15];
        v >>= 4;
    }
    return s;
}

}  // namespace

std::string os_error_text(int code) {
    std::string description = std::strerror(code);
    while (!description.empty() && std::isspace(static_cast<unsigned char>(description.back())))
        description.pop_back();
    return description + " (os error " + std::to_string(code) + ")";
}

std::expected<std::string, std::string> read_whole_file(std::string_view path) {
    if (has_nul(path)) return std::unexpected(std::string(kNulInPath));
    std::string name(path);
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());

    std::string content;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto error = last_error();
            close_quietly(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    close_quietly(fd);
    return content;
}

FsResult replace_file(std::string_view path, std::string_view bytes) {
    if (has_nul(path)) return std::unexpected(std::string(kNulInPath));
    // No file has an empty name; say so before a temporary lands in the working directory.
    if (path.empty()) return std::unexpected(os_error_text(ENOENT));
    std::string target = follow_links(std::string(path));

    struct stat existing{};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) return std::unexpected(os_error_text(EISDIR));
        // Renaming would replace a file we may not write; refuse it as opening would.
        if (::access(target.c_str(), W_OK) != 0) return std::unexpected(last_error());
        // A device, pipe or socket takes the bytes itself: renaming over it
        // would replace the node (think of /dev/null).
        if (!S_ISREG(existing.st_mode)) return write_in_place(target, bytes);
    }

    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        auto slash = target.rfind('/');
        // The name is shortened so that the temporary name stays within the
        // host's limit on a name's length; the random part keeps it unique.
        temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1, 200) + ".tmp-" + random_suffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) return std::unexpected(last_error());
    }

    auto fail = [&](std::string error) -> FsResult {
        close_quietly(fd);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail(last_error());
    if (auto written = write_fd(fd, bytes.data(), bytes.size()); !written) return fail(written.error());
    if (::fsync(fd) != 0) return fail(last_error());
    if (::close(fd) != 0) {
        fd = -1;
        return fail(last_error());
    }
    fd = -1;
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
    return {};
}

std::expected<void, DirectoryFailure> create_directory(std::string_view path) {
    if (has_nul(path)) return std::unexpected(DirectoryFailure{false, std::string(kNulInPath)});
    std::string name(path);
    if (::mkdir(name.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) return std::unexpected(DirectoryFailure{true, os_error_text(error)});
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(DirectoryFailure{false, os_error_text(error)});
}

FsResult create_directories(std::string_view path) {
    if (path.empty()) return {};
    // Each ancestor in turn, from the top; ones that exist are accepted.
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (auto made = create_directory(path.substr(0, slash)); !made) return std::unexpected(made.error().text);
    if (auto made = create_directory(path); !made) return std::unexpected(made.error().text);
    return {};
}

std::string join_path(std::string_view base, std::string_view name) {
    std::string path(base);
    append_path_component(path, name);
    return path;
}

void append_path_component(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
}

std::expected<OutputFile, std::string> OutputFile::create(std::string_view path) {
    if (has_nul(path)) return std::unexpected(std::string(kNulInPath));
    std::string name(path);
    int fd;
    do fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_quietly(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() { close_quietly(fd_); }

FsResult OutputFile::write_all(std::span<const std::byte> bytes) {
    return write_fd(fd_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

FsResult OutputFile::close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace quillet::platform
