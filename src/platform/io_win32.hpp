// What the Windows host files share: an owned handle, failures from the
// system's codes, UTF-16 names, and file attributes. Files
// are opened in binary, shared for reading, writing and deleting, so other
// processes stay free to do all three.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs.hpp"

namespace quillet::platform::win32 {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle owned for the length of a scope.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (*this) ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

inline HANDLE handle_of(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle as_native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

inline std::unexpected<FsError> fail(DWORD code) { return std::unexpected(FsError::host(static_cast<int>(code))); }
inline std::unexpected<FsError> last_error() { return fail(::GetLastError()); }
inline std::unexpected<FsError> nt_failure(NTSTATUS status) { return fail(::RtlNtStatusToDosError(status)); }

inline FsResult<std::wstring> wide(std::string_view utf8) {
    std::wstring out;
    if (utf8.empty()) return out;
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return fail(ERROR_FILENAME_EXCED_RANGE);
    int size = static_cast<int>(utf8.size());
    int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0) return last_error();
    out.resize(static_cast<std::size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), units);
    return out;
}

inline DWORD attributes_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

inline bool is_reparse_point(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// How a system or file system without an extended form of a call (POSIX
// semantics for a delete or a rename) refuses it: older Windows, FAT, some
// network shares, wine. The caller then takes the older form.
inline bool lacks_extended_form(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace quillet::platform::win32
