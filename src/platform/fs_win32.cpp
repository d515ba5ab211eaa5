// Windows host file system. Names are UTF-8 above this file and UTF-16
// below it; error texts are the system's own (FormatMessageW) with the
// Windows error code. Files are opened in binary, shared for reading,
// writing and deleting, so other processes stay free to do all three.
//
// Beneath a destination, every open and create is an NtCreateFile relative
// to the parent folder's handle, one component at a time, with
// FILE_OPEN_REPARSE_POINT: a symbolic link, junction or any other reparse
// point is opened as itself and refused where a folder is needed (the NT
// code for a reparse point met where none may be, as for a link in a path
// elsewhere), and removed, never followed, where a file is created.
//
// NT takes names literally, where the Win32 layer would not: "NUL" or
// "COM1.txt" would become a file that no Win32 program can open by its
// path, "a." a name that Win32 opens as "a", and "a:b" an alternate data
// stream of "a". Such components are refused with the host's invalid-name
// error before anything is created for them.
#include "platform/fs.hpp"

#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <utility>

namespace quillet::platform {
namespace {

// Not in every SDK's headers.
constexpr DWORD kReparsePointEncountered = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// The longest path Windows can name: a UNICODE_STRING counts bytes in 16 bits.
constexpr std::size_t kMaxPathUnits = 32767;

// The description when the system has none for a code (as wine often has not).
constexpr std::string_view kNoSystemText = "Unknown error";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

std::unexpected<FsError> fail(DWORD code) { return std::unexpected(FsError::host(static_cast<int>(code))); }
std::unexpected<FsError> last_error() { return fail(::GetLastError()); }
std::unexpected<FsError> nt_failure(NTSTATUS status) { return fail(::RtlNtStatusToDosError(status)); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16

FsResult<std::wstring> wide(std::string_view utf8) {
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

std::string narrow(std::wstring_view text) {
    std::string out;
    int size = static_cast<int>(text.size());
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return out;
    out.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// UTF-16 units of a valid UTF-8 text: one per sequence, two for the
// four-byte ones.
std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return units;
}

// ---------------------------------------------------------------------------
// Names Windows would reinterpret

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == y;
           });
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9 (also with the
// superscript digits, which Windows counts too), in any case, alone or
// before an extension; the Win32 layer drops spaces at the end of the stem.
bool is_reserved_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ascii_nocase(stem, device)) return true;
    if (stem.size() < 4) return false;
    std::string_view port = stem.substr(0, 3);
    if (!equals_ascii_nocase(port, "COM") && !equals_ascii_nocase(port, "LPT")) return false;
    std::string_view digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

bool windows_reinterprets(std::string_view name) {
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return true;
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("<>:\"|?*\\").find(static_cast<char>(c)) != std::string_view::npos) return true;
    return is_reserved_device_name(name);
}

// ---------------------------------------------------------------------------
// Paths the caller names

bool is_separator(wchar_t c, bool verbatim) { return c == L'\\' || (!verbatim && c == L'/'); }

// Paths starting \\?\ go to the system unchanged: only "\" separates there.
bool is_verbatim(std::wstring_view path) { return path.starts_with(L"\\\\?\\"); }

// The end of the component starting at `from`.
std::size_t component_end(std::wstring_view path, std::size_t from, bool verbatim) {
    while (from < path.size() && !is_separator(path[from], verbatim)) ++from;
    return from;
}

// The length of the root at the start of `path`, which is never created:
// "C:\", "C:", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\"
// or "\\.\device\"; 0 for a relative path.
std::size_t root_length(std::wstring_view path) {
    bool verbatim = is_verbatim(path);
    auto sep = [&](std::size_t i) { return i < path.size() && is_separator(path[i], verbatim); };
    auto past = [&](std::size_t end) { return std::min(end + 1, path.size()); };
    if (sep(0) && sep(1)) {
        std::size_t end;
        if (path.size() > 3 && (path[2] == L'?' || path[2] == L'.') && sep(3)) {
            end = component_end(path, 4, verbatim);
            std::wstring_view device = path.substr(4, end - 4);
            bool unc = device.size() == 3 && ::_wcsnicmp(device.data(), L"UNC", 3) == 0;
            if (!unc) return past(end);
        } else {
            end = 1;
        }
        end = component_end(path, past(end), verbatim);  // server
        return past(component_end(path, past(end), verbatim));  // share
    }
    bool drive = path.size() >= 2 && path[1] == L':' && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z');
    if (drive) return sep(2) ? 3 : 2;
    return sep(0) ? 1 : 0;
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

// ---------------------------------------------------------------------------
// Opens beneath a folder's handle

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

DWORD attributes_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool is_reparse_point(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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

// Removes what stands at `name` beneath `folder`, never following it: the
// name goes at once where the system can (POSIX semantics, read-only
// attribute ignored), otherwise when the last handle to it closes.
FsResult<> remove_beneath(HANDLE folder, std::wstring_view name) {
    Handle victim;
    NTSTATUS status = open_beneath(folder, name, {DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0}, victim);
    if (!NT_SUCCESS(status)) return nt_failure(status);
    DWORD attributes = attributes_of(victim.get());
    // A folder is in the way, unless it is only a link or junction to one.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_reparse_point(attributes))
        return nt_failure(kStatusFileIsADirectory);
    FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                 FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (::SetFileInformationByHandle(victim.get(), kFileDispositionInfoEx, &now, sizeof now)) return {};
    DWORD error = ::GetLastError();
    // Systems and file systems without the extended form say so in these ways.
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_CALL_NOT_IMPLEMENTED)
        return fail(error);
    FILE_DISPOSITION_INFO on_close{TRUE};
    if (!::SetFileInformationByHandle(victim.get(), FileDispositionInfo, &on_close, sizeof on_close)) return last_error();
    return {};
}

// ---------------------------------------------------------------------------
// Reading and writing

FsResult<> write_handle(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, data, chunk, &written, nullptr)) return last_error();
        if (written == 0) return std::unexpected(FsError::fixed(kWriteZero));
        data += written;
        size -= written;
    }
    return {};
}

FsResult<> close_checked(Handle& handle) {
    if (!::CloseHandle(handle.release())) return last_error();
    return {};
}

// ---------------------------------------------------------------------------
// Replacing a file

// Spreads temporary names; CREATE_NEW makes them unique.
std::wstring random_suffix() {
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    std::uint64_t v = static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ULL ^
                      (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetCurrentThreadId();
    std::wstring s(12, L'0');
    for (auto& c : s) {
        c = L"0123456789abcdef"[v & 15];
        v >>= 4;
    }
    return s;
}

// Where the file's folder ends in `target`: after its last separator, or
// after a drive's "C:" with none.
std::size_t folder_end(std::wstring_view target) {
    bool verbatim = is_verbatim(target);
    for (std::size_t i = target.size(); i > 0; --i)
        if (is_separator(target[i - 1], verbatim)) return i;
    return target.size() >= 2 && target[1] == L':' ? 2 : 0;
}

// What stands at a path before it is replaced.
struct Existing {
    std::wstring target;   // the name to replace: the path, or where its link leads
    Handle file;           // the existing file, open for writing, when there is one
    bool in_place = false;  // a device or pipe: the bytes go to `file` itself
};

FsResult<std::wstring> final_name(HANDLE file) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return last_error();
        if (size < name.size()) {
            name.resize(size);
            return name;
        }
        name.resize(size);
    }
}

// Lets the system resolve the path as an open for writing would, so that
// links are followed and a read-only or locked file is refused the same way.
FsResult<Existing> find_target(std::wstring path) {
    Existing existing;
    existing.file = Handle(::CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing.file) {
        DWORD error = ::GetLastError();
        if (FsError::host(static_cast<int>(error)).kind() != FsError::Kind::NotFound) return fail(error);
        DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (!is_reparse_point(attributes)) {
            existing.target = std::move(path);  // a new file; a missing folder fails at its create
            return existing;
        }
        // A link to nothing: the system creates the file it leads to.
        Handle made(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, 0, nullptr));
        if (!made) return last_error();
        auto name = final_name(made.get());
        if (!name) return std::unexpected(name.error());
        existing.target = std::move(*name);
        return existing;
    }
    if (::GetFileType(existing.file.get()) != FILE_TYPE_DISK) {
        existing.in_place = true;
        return existing;
    }
    DWORD attributes = attributes_of(existing.file.get());
    // Opening a folder for writing fails with this code; so does replacing it.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(ERROR_ACCESS_DENIED);
    if (!is_reparse_point(::GetFileAttributesW(path.c_str()))) {
        existing.target = std::move(path);
        return existing;
    }
    auto name = final_name(existing.file.get());
    if (!name) return std::unexpected(name.error());
    existing.target = std::move(*name);
    return existing;
}

// Gives the new file what the old one had beyond its bytes: its attributes
// (hidden, system, archive, not indexed) and, when they are not simply
// inherited from the folder, its permissions. The owner stays the writer's.
FsResult<> keep_properties(HANDLE old_file, HANDLE new_file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(old_file, &info)) return last_error();
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (DWORD kept = info.dwFileAttributes & kKept) {
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = kept;
        if (!::SetFileInformationByHandle(new_file, FileBasicInfo, &basic, sizeof basic)) return last_error();
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (DWORD error = ::GetSecurityInfo(old_file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                        nullptr, &descriptor);
        error != ERROR_SUCCESS)
        return fail(error);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    bool protected_dacl = control & SE_DACL_PROTECTED;
    bool explicit_entries = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && !(ace->AceFlags & INHERITED_ACE)) explicit_entries = true;
    }
    DWORD error = ERROR_SUCCESS;
    if (protected_dacl || explicit_entries) {
        // Inherited entries are recomputed from the folder unless the old file refused them.
        SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | (protected_dacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = ::SetSecurityInfo(new_file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    }
    ::LocalFree(descriptor);
    if (error != ERROR_SUCCESS) return fail(error);
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------

FsError FsError::host(int code) {
    DWORD error = static_cast<DWORD>(code);
    Kind kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? Kind::NotFound
                : error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS      ? Kind::AlreadyExists
                : error == ERROR_DIRECTORY                                          ? Kind::NotADirectory
                                                                                    : Kind::Other;
    return FsError(kind, code, {});
}

FsError FsError::fixed(std::string_view text) { return FsError(Kind::Other, 0, text); }

std::string FsError::text() const {
    if (!fixed_.empty()) return std::string(fixed_);
    DWORD code = static_cast<DWORD>(code_);
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string description = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
    ::LocalFree(buffer);
    // The system's texts end in a line break, some in a space before it.
    while (!description.empty() && std::string_view(" \t\r\n").find(description.back()) != std::string_view::npos)
        description.pop_back();
    if (description.empty()) description = kNoSystemText;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(code));
    return description + " (os error " + digits + ")";
}

FsResult<std::string> read_whole_file(std::string_view path) {
    if (has_nul(path)) return std::unexpected(FsError::fixed(kNulInPath));
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    Handle file(::CreateFileW(name->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file) return last_error();

    std::string content;
    LARGE_INTEGER size;
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) content.reserve(static_cast<std::size_t>(size.QuadPart));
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
    return content;
}

FsResult<> replace_file(std::string_view path, std::string_view bytes) {
    if (has_nul(path)) return std::unexpected(FsError::fixed(kNulInPath));
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    // No file has an empty name; say so before a temporary lands in the working directory.
    if (name->empty()) return fail(ERROR_PATH_NOT_FOUND);

    auto existing = find_target(std::move(*name));
    if (!existing) return std::unexpected(existing.error());
    if (existing->in_place) {
        auto written = write_handle(existing->file.get(), bytes.data(), bytes.size());
        auto closed = close_checked(existing->file);
        return written ? closed : written;
    }

    const std::wstring& target = existing->target;
    std::size_t folder = folder_end(target);
    std::wstring base = target.substr(folder, 200);
    std::wstring temp;
    Handle file;
    for (int attempt = 0;; ++attempt) {
        temp = target.substr(0, folder) + L"." + base + L".tmp-" + random_suffix();
        file = Handle(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) break;
        if (::GetLastError() != ERROR_FILE_EXISTS || attempt > 100) return last_error();
    }

    auto done = [&]() -> FsResult<> {
        if (existing->file) {
            if (auto kept = keep_properties(existing->file.get(), file.get()); !kept) return kept;
            existing->file = Handle();
        }
        if (auto written = write_handle(file.get(), bytes.data(), bytes.size()); !written) return written;
        if (!::FlushFileBuffers(file.get())) return last_error();
        if (auto closed = close_checked(file); !closed) return closed;
        // Write-through: the rename itself is on disk when the call returns.
        if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return last_error();
        temp.clear();
        return {};
    }();
    if (!temp.empty()) {
        file = Handle();
        ::DeleteFileW(temp.c_str());
    }
    return done;
}

// ---------------------------------------------------------------------------

// A process may hold millions of handles; this only keeps one extraction's
// share modest.
std::size_t folder_handle_budget() { return 256; }

OutputFile::~OutputFile() {
    if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FsResult<> OutputFile::write_all(std::span<const std::byte> bytes) {
    return write_handle(reinterpret_cast<HANDLE>(handle_), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

FsResult<> OutputFile::close() {
    Handle handle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)));
    return close_checked(handle);
}

// ---------------------------------------------------------------------------

FsResult<Directory> Directory::open_destination(std::string_view path) {
    if (has_nul(path)) return std::unexpected(FsError::fixed(kNulInPath));
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    if (!name->empty()) {
        if (auto made = create_directories(*name); !made) return std::unexpected(made.error());
    }
    Handle folder(::CreateFileW(name->empty() ? L"." : name->c_str(), kOpenFolder.access | SYNCHRONIZE, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return last_error();
    return Directory(reinterpret_cast<NativeHandle>(folder.release()), name->size(), false);
}

Directory::~Directory() {
    if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Counted in UTF-16 units, as Windows counts.
FsResult<std::size_t> Directory::path_length_of(std::string_view name) const {
    if (has_nul(name)) return std::unexpected(FsError::fixed(kNulInPath));
    std::size_t length = path_length_ + (path_length_ > 0) + utf16_length(name);
    if (length >= kMaxPathUnits) return fail(ERROR_FILENAME_EXCED_RANGE);
    return length;
}

FsResult<Directory> Directory::open_directory(std::string_view relative) {
    auto length = path_length_of(relative);
    if (!length) return std::unexpected(length.error());
    Handle current;
    HANDLE at = reinterpret_cast<HANDLE>(handle_);
    for (std::size_t start = 0;;) {
        std::size_t slash = relative.find('/', start);
        std::string_view component = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (windows_reinterprets(component)) return fail(ERROR_INVALID_NAME);
        auto name = wide(component);
        if (!name) return std::unexpected(name.error());
        auto next = open_component(at, *name);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
        at = current.get();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return Directory(reinterpret_cast<NativeHandle>(current.release()), *length, false);
}

FsResult<> Directory::make_directory(std::string_view name) {
    if (auto length = path_length_of(name); !length) return std::unexpected(length.error());
    if (windows_reinterprets(name)) return fail(ERROR_INVALID_NAME);
    auto wide_name = wide(name);
    if (!wide_name) return std::unexpected(wide_name.error());
    Handle made;
    NTSTATUS status = open_beneath(reinterpret_cast<HANDLE>(handle_), *wide_name,
                                   {FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE}, made);
    if (!NT_SUCCESS(status)) return nt_failure(status);
    return {};
}

FsResult<OutputFile> Directory::create_file(std::string_view name) {
    if (name.empty()) return nt_failure(kStatusFileIsADirectory);
    if (auto length = path_length_of(name); !length) return std::unexpected(length.error());
    if (windows_reinterprets(name)) return fail(ERROR_INVALID_NAME);
    auto wide_name = wide(name);
    if (!wide_name) return std::unexpected(wide_name.error());
    HANDLE folder = reinterpret_cast<HANDLE>(handle_);
    // Replace, never write through: whatever stands at the name is removed
    // and the create repeated, a bounded number of times against a racer.
    for (int attempt = 0;; ++attempt) {
        Handle file;
        NTSTATUS status =
            open_beneath(folder, *wide_name, {FILE_GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE}, file);
        if (NT_SUCCESS(status)) return OutputFile(reinterpret_cast<NativeHandle>(file.release()));
        auto failure = nt_failure(status);
        if (failure.error().kind() != FsError::Kind::AlreadyExists || attempt == 16) return failure;
        if (auto removed = remove_beneath(folder, *wide_name); !removed && removed.error().kind() != FsError::Kind::NotFound)
            return std::unexpected(removed.error());
    }
}

}  // namespace quillet::platform
