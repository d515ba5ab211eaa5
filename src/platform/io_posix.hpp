// What the POSIX host files share: an owned descriptor, failures from
// errno, and interrupted calls repeated.
#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "platform/fs.hpp"

namespace quillet::platform::posix {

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

inline std::unexpected<FsError> fail(int code) { return std::unexpected(FsError::host(code)); }
inline std::unexpected<FsError> last_error() { return fail(errno); }
// The outcome of a call that returns -1 and sets errno when it fails.
inline FsResult<> outcome(int result) {
    if (result < 0) return last_error();
    return {};
}
inline FsResult<NativeHandle> opened(int fd) {
    if (fd < 0) return last_error();
    return fd;
}

template <typename Call>
int retry_interrupted(Call call) {
    int result;
    do result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace quillet::platform::posix
