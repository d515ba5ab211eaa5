// Replacing a whole file on Windows: the new content goes into a temporary
// beside the file, which takes the old file's attributes and permissions,
// is flushed, and is moved over the old file with write-through, so that a
// crash leaves the old content or the new one.
#include "platform/fs_host.hpp"

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "platform/io_win32.hpp"
#include "platform/names_win32.hpp"

namespace quillet::platform {
namespace {

using namespace win32;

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

FsResult<> replace_target(Existing& existing, std::string_view bytes) {
    const std::wstring& target = existing.target;
    std::wstring folder = target.substr(0, folder_end(target));
    std::wstring temp;
    Handle file;
    auto claimed = claim_temporary_name(std::wstring_view(target).substr(folder.size()), [&](const std::wstring& candidate) -> FsResult<> {
        temp = folder + candidate;
        file = Handle(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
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
        if (auto closed = host::close(as_native(file.release())); !closed) return closed;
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

}  // namespace

FsResult<> host::replace_file(std::string_view path, std::string_view bytes) {
    auto name = wide(path);
    if (!name) return std::unexpected(name.error());
    auto existing = find_target(std::move(*name));
    if (!existing) return std::unexpected(existing.error());
    if (existing->in_place) {
        auto written = host::write_all(as_native(existing->file.get()), std::as_bytes(std::span(bytes)));
        auto closed = host::close(as_native(existing->file.release()));
        return written ? closed : written;
    }
    auto replaced = replace_target(*existing, bytes);
    if (!replaced) remove_created(*existing);
    return replaced;
}

}  // namespace quillet::platform
