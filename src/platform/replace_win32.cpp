// Replacing a whole file on Windows: the new content goes into a temporary
// beside the file, which takes the old file's attributes and permissions,
// is flushed, and is renamed over the old file through its own handle,
// opened with write-through (the rename too is on disk when the call
// returns), so that a crash leaves the old content or the new one.
//
// The rename takes POSIX semantics where the system has them (Windows 10
// 1709 and later, on NTFS): the name then passes to the new file while
// readers that share deletion, as ours do, keep reading the old one, as on
// POSIX hosts. Without them (older systems, FAT, some network shares, wine)
// the system refuses to replace a file that anyone holds open, and with
// them one that a reader holds without sharing deletion. Readers hold the
// file only for a read, so the writer tries again until they are done, for
// kHeldFileWait at most, and then fails with the system's text.
#include "platform/fs_host.hpp"

#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cancellation.hpp"
#include "platform/io_win32.hpp"
#include "platform/names_win32.hpp"

namespace quillet::platform {
namespace {

using namespace win32;

// Not in every SDK's headers.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// How long a writer waits for others to close the file. A read of a
// lockfile of tens of megabytes ends well within it, even from a slow disk
// or behind a virus scanner; a program that keeps the file open without
// sharing it (an editor, say) makes the write fail after it rather than
// hold the calling thread.
constexpr std::chrono::milliseconds kHeldFileWait{1000};

// The wait one call allows for others to close the file, from its start.
// It is long work: a call told to stop stops waiting.
class HeldFileWait {
public:
    HeldFileWait() : end_(std::chrono::steady_clock::now() + kHeldFileWait) {}
    // After a refusal because the file was held: sleeps a moment and returns
    // true while the wait lasts.
    bool again() {
        if (std::chrono::steady_clock::now() >= end_ || work_.cancelled_after_step()) return false;
        ::Sleep(1);
        return true;
    }

private:
    std::chrono::steady_clock::time_point end_;
    LongWork work_;
};

// What stands at a path before it is replaced.
struct Existing {
    std::wstring target;   // the name to replace: the path, or where its link leads
    Handle file;           // the existing file, open for writing, when there is one
    bool in_place = false;  // a device or pipe: the bytes go to `file` itself
    // The empty file this call made where a link led to nothing, removed
    // again should the replacement fail.
    bool created = false;
    BY_HANDLE_FILE_INFORMATION created_info{};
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
// links are followed and a read-only file is refused the same way; a file
// that others hold without sharing writes is waited for.
FsResult<Existing> find_target(std::wstring path, HeldFileWait& wait) {
    Existing existing;
    DWORD error = ERROR_SUCCESS;
    do {
        existing.file = Handle(::CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL, kShareAll, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        error = existing.file ? ERROR_SUCCESS : ::GetLastError();
    } while (error == ERROR_SHARING_VIOLATION && wait.again());
    if (!existing.file) {
        if (FsError::host(static_cast<int>(error)).kind() != FsError::Kind::NotFound) return fail(error);
        DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (!is_reparse_point(attributes)) {
            existing.target = std::move(path);  // a new file; a missing folder fails at its create
            return existing;
        }
        // A link to nothing: the system creates the file it leads to.
        Handle made(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, 0, nullptr));
        if (!made) return last_error();
        existing.created = ::GetLastError() != ERROR_ALREADY_EXISTS &&
                           ::GetFileInformationByHandle(made.get(), &existing.created_info);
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

// Removes the file that find_target made, if its name still holds that
// very file, still empty: what another process put there stays.
void remove_created(const Existing& existing) {
    if (!existing.created) return;
    Handle file(::CreateFileW(existing.target.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    const BY_HANDLE_FILE_INFORMATION& made = existing.created_info;
    if (!file || !::GetFileInformationByHandle(file.get(), &info) ||
        info.dwVolumeSerialNumber != made.dwVolumeSerialNumber || info.nFileIndexHigh != made.nFileIndexHigh ||
        info.nFileIndexLow != made.nFileIndexLow || info.nFileSizeHigh != 0 || info.nFileSizeLow != 0)
        return;
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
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

// Renames the open `file` to `target`, replacing what stands there: with
// POSIX semantics where the system has them, otherwise as MoveFileEx does.
// A refusal because others hold the target open is tried again while
// `wait` lasts; the system answers that with "access denied" for a target
// open at all (without POSIX semantics) or open without shared deletion.
FsResult<> rename_over(HANDLE file, const std::wstring& target, HeldFileWait& wait) {
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, target.data(), name_bytes);
    bool posix = true;
    for (;;) {
        rename->Flags = 0;
        if (posix) rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        else rename->ReplaceIfExists = TRUE;
        if (::SetFileInformationByHandle(file, posix ? kFileRenameInfoEx : FileRenameInfo, rename,
                                         static_cast<DWORD>(buffer.size())))
            return {};
        DWORD error = ::GetLastError();
        if (posix && lacks_extended_form(error)) {
            posix = false;
        } else if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || !wait.again()) {
            return fail(error);
        }
    }
}

FsResult<> replace_target(Existing& existing, std::string_view bytes, HeldFileWait& wait) {
    const std::wstring& target = existing.target;
    std::wstring folder = target.substr(0, folder_end(target));
    Handle file;
    auto claimed = claim_temporary_name(std::wstring_view(target).substr(folder.size()), [&](const std::wstring& candidate) -> FsResult<> {
        // Write-through on this handle makes the rename through it durable too.
        file = Handle(::CreateFileW((folder + candidate).c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, kShareAll,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file) return last_error();
        return {};
    });
    if (!claimed) return std::unexpected(claimed.error());

    auto done = [&]() -> FsResult<> {
        if (existing.file) {
            if (auto kept = keep_properties(existing.file.get(), file.get()); !kept) return kept;
            existing.file = Handle();
        }
        if (auto written = host::write_all(as_native(file.get()), std::as_bytes(std::span(bytes))); !written) return written;
        if (!::FlushFileBuffers(file.get())) return last_error();
        return rename_over(file.get(), target, wait);
    }();
    if (!done) {
        // The temporary goes with its handle; whatever else took its name meanwhile stays.
        FILE_DISPOSITION_INFO remove{TRUE};
        ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    }
    return done;
}

}  // namespace

FsResult<> host::replace_file(std::string_view path, std::string_view bytes) {
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    HeldFileWait wait;
    auto existing = find_target(std::move(*name), wait);
    if (!existing) return std::unexpected(existing.error());
    if (existing->in_place) {
        auto written = host::write_all(as_native(existing->file.get()), std::as_bytes(std::span(bytes)));
        auto closed = host::close(as_native(existing->file.release()));
        return written ? closed : written;
    }
    auto replaced = replace_target(*existing, bytes, wait);
    if (!replaced) remove_created(*existing);
    return replaced;
}

}  // namespace quillet::platform
