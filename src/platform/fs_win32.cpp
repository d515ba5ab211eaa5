// Windows host file system: the system calls behind fs.cpp's rules. Names
// are UTF-8 above this file and UTF-16 below it; error texts are the
// system's own (FormatMessageW) with the Windows error code.
//
// Beneath a destination, every open and create is an NtCreateFile relative
// to the parent folder's handle, one component at a time, with
// FILE_OPEN_REPARSE_POINT: a symbolic link, junction or any other reparse
// point is opened as itself and refused where a folder is needed (the NT
// code for a reparse point met where none may be, as for a link in a path
// elsewhere), and removed, never followed, where a file is created. A
// component that Windows would read as something else (names_win32.hpp) is
// refused with the host's invalid-name error before anything is created
// for it. Replacing a whole file is replace_win32.cpp.
#include "platform/fs_host.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/io_win32.hpp"
#include "platform/names_win32.hpp"

namespace quillet::platform {
namespace {

using namespace win32;

// Not in every SDK's headers.
constexpr DWORD kReparsePointEncountered = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

std::string narrow(std::wstring_view text) {
    std::string out;
    int size = static_cast<int>(text.size());
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return out;
    out.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// A component beneath a folder, as the system takes it; refused first when
// Windows would reinterpret it.
FsResult<std::wstring> component_name(std::string_view name) {
    if (windows_reinterprets(name)) return fail(ERROR_INVALID_NAME);
    return wide(name);
}

bool is_directory_at(const wchar_t* path) {
    DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Each folder of `path` below its root in turn, from the top; ones that
// exist are accepted, and links among them are followed (the caller named
// this path). A folder that exists may also answer "access denied" where
// its parent refuses new entries.
FsResult<> create_directories(std::wstring path) {
    bool verbatim = is_verbatim(path);
    for (std::size_t at = root_length(path); at < path.size();) {
        std::size_t end = component_end(path, at, verbatim);
        if (end > at) {
            wchar_t kept = end < path.size() ? path[end] : L'\0';
            path[end] = L'\0';  // the terminator past the end when end == size()
            if (!::CreateDirectoryW(path.c_str(), nullptr)) {
                DWORD error = ::GetLastError();
                if ((error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) || !is_directory_at(path.c_str()))
                    return fail(error);
            }
            path[end] = kept;
        }
        at = end + 1;
    }
    return {};
}

struct NtOpen {
    ACCESS_MASK access;
    ULONG disposition;  // FILE_OPEN, FILE_CREATE
    ULONG options;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE or none
};

// One component beneath `folder`, taken literally, matched without regard
// to case as Win32 does, and never through a reparse point.
NTSTATUS open_beneath(HANDLE folder, std::wstring_view name, NtOpen how, Handle& out) {
    UNICODE_STRING object_name;
    object_name.Buffer = const_cast<PWSTR>(name.data());
    object_name.Length = object_name.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status_block;
    HANDLE handle = nullptr;
    NTSTATUS status = ::NtCreateFile(&handle, how.access | SYNCHRONIZE, &attributes, &status_block, nullptr,
                                     FILE_ATTRIBUTE_NORMAL, kShareAll, how.disposition,
                                     how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status)) out = Handle(handle);
    return status;
}

constexpr NtOpen kOpenFolder{FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE};

// The folder `name` beneath `folder`. A reparse point there (a link or
// junction, to a folder or not) is refused as a link in a path.
FsResult<Handle> open_component(HANDLE folder, std::wstring_view name) {
    Handle opened;
    NTSTATUS status = open_beneath(folder, name, kOpenFolder, opened);
    if (NT_SUCCESS(status)) {
        if (is_reparse_point(attributes_of(opened.get()))) return fail(kReparsePointEncountered);
        return opened;
    }
    Handle other;
    bool link = ::RtlNtStatusToDosError(status) == ERROR_DIRECTORY &&
                NT_SUCCESS(open_beneath(folder, name, {FILE_READ_ATTRIBUTES, FILE_OPEN, 0}, other)) &&
                is_reparse_point(attributes_of(other.get()));
    return link ? fail(kReparsePointEncountered) : nt_failure(status);
}

// Creates `name` beneath `folder`, refused first when Windows would
// reinterpret it.
FsResult<Handle> create_beneath(NativeHandle folder, std::string_view name, NtOpen how) {
    auto wide_name = component_name(name);
    if (!wide_name) return std::unexpected(wide_name.error());
    Handle made;
    NTSTATUS status = open_beneath(handle_of(folder), *wide_name, how, made);
    if (!NT_SUCCESS(status)) return nt_failure(status);
    return made;
}

}  // namespace

// A process may hold millions of handles; this only keeps the extractions'
// share modest.
std::size_t folder_handle_budget() { return 1024; }

namespace host {

FsError::Kind kind_of(int code) {
    DWORD error = static_cast<DWORD>(code);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND  ? FsError::Kind::NotFound
           : error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS   ? FsError::Kind::AlreadyExists
           : error == ERROR_DIRECTORY                                       ? FsError::Kind::NotADirectory
           : error == ERROR_TOO_MANY_OPEN_FILES                             ? FsError::Kind::OutOfHandles
                                                                            : FsError::Kind::Other;
}

std::string description(int code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string description = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
    ::LocalFree(buffer);
    return description;
}

FsError path_not_found() { return FsError::host(ERROR_PATH_NOT_FOUND); }
FsError is_a_directory() { return nt_failure(kStatusFileIsADirectory).error(); }
FsError name_too_long() { return FsError::host(ERROR_FILENAME_EXCED_RANGE); }

// UTF-16 units of a valid UTF-8 text, as Windows counts: one per sequence,
// two for the four-byte ones.
std::size_t path_units(std::string_view name) {
    std::size_t units = 0;
    for (unsigned char c : name) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return units;
}
// The longest path Windows can name: a UNICODE_STRING counts bytes in 16 bits.
const std::size_t kPathUnitLimit = 32767;

std::uint64_t random_bits() {
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ULL ^
           (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetCurrentThreadId();
}

FsResult<> read_whole_file(std::string_view path, std::string& content, std::size_t spare) {
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    Handle file(::CreateFileW(name->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file) return last_error();

    content.clear();
    LARGE_INTEGER size;
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
        content.reserve(static_cast<std::size_t>(size.QuadPart) + spare);
    char chunk[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
            // The writing end of a pipe went away: that is its end of file.
            if (::GetLastError() == ERROR_BROKEN_PIPE) break;
            return last_error();
        }
        if (n == 0) break;
        content.append(chunk, n);
    }
    content.reserve(content.size() + spare);
    return {};
}

FsResult<NativeHandle> open_destination(std::string_view path) {
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    if (!name->empty()) {
        if (auto made = create_directories(*name); !made) return std::unexpected(made.error());
    }
    Handle folder(::CreateFileW(name->empty() ? L"." : name->c_str(), kOpenFolder.access | SYNCHRONIZE, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return last_error();
    return as_native(folder.release());
}

FsResult<NativeHandle> open_directory(NativeHandle folder, std::string_view relative) {
    Handle current;
    HANDLE at = handle_of(folder);
    for (std::size_t start = 0;;) {
        std::size_t slash = relative.find('/', start);
        auto name = component_name(relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (!name) return std::unexpected(name.error());
        auto next = open_component(at, *name);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
        at = current.get();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return as_native(current.release());
}

FsResult<> make_directory(NativeHandle folder, std::string_view name) {
    auto made = create_beneath(folder, name, {FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE});
    if (!made) return std::unexpected(made.error());
    return {};
}

FsResult<NativeHandle> create_new_file(NativeHandle folder, std::string_view name) {
    auto file = create_beneath(folder, name, {FILE_GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE});
    if (!file) return std::unexpected(file.error());
    return as_native(file->release());
}

// Each folder on the way is opened in turn, and its handle is worth keeping:
// the caller opens the file's folder itself.
FsResult<NativeHandle> create_new_file_beneath(NativeHandle, std::string_view) { return fail(ERROR_NOT_SUPPORTED); }

// The name goes at once where the system can (POSIX semantics), otherwise
// when the last handle to it closes. A read-only file goes too, as it does
// on POSIX hosts: the system is told to ignore the attribute, and where it
// refuses or ignores that (older systems, wine), the attribute is cleared
// first. Either takes the right to change the file's attributes, asked for
// only then, on the file already open.
FsResult<> remove_file(NativeHandle folder, std::string_view name) {
    auto wide_name = wide(name);
    if (!wide_name) return std::unexpected(wide_name.error());
    Handle victim;
    NTSTATUS status = open_beneath(handle_of(folder), *wide_name, {DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0}, victim);
    if (!NT_SUCCESS(status)) return nt_failure(status);
    DWORD attributes = attributes_of(victim.get());
    // A folder is in the way, unless it is only a link or junction to one.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_reparse_point(attributes))
        return nt_failure(kStatusFileIsADirectory);
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (read_only) {
        Handle same;
        status = open_beneath(victim.get(), L"", {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0}, same);
        if (!NT_SUCCESS(status)) return nt_failure(status);
        victim = std::move(same);
    }
    FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                 FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (::SetFileInformationByHandle(victim.get(), kFileDispositionInfoEx, &now, sizeof now)) return {};
    DWORD error = ::GetLastError();
    if (!lacks_extended_form(error) && !(read_only && error == ERROR_ACCESS_DENIED)) return fail(error);
    if (read_only) {
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) ? attributes & ~FILE_ATTRIBUTE_READONLY
                                                                        : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(victim.get(), FileBasicInfo, &basic, sizeof basic)) return last_error();
    }
    FILE_DISPOSITION_INFO on_close{TRUE};
    if (!::SetFileInformationByHandle(victim.get(), FileDispositionInfo, &on_close, sizeof on_close)) return last_error();
    return {};
}

FsResult<> write_all(NativeHandle file, std::span<const std::byte> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_of(file), bytes.data() + done, chunk, &written, nullptr)) return last_error();
        if (written == 0) return std::unexpected(FsError::fixed(kWriteZero));
        done += written;
    }
    return {};
}

FsResult<> close(NativeHandle handle) {
    if (!::CloseHandle(handle_of(handle))) return last_error();
    return {};
}

}  // namespace host
}  // namespace quillet::platform
