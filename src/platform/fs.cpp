// The rules of fs.hpp that hold on every host, checked here once before a
// host file's system calls run (fs_host.hpp): a NUL in a name fails before
// any call, an empty path names no file, a path written out from the
// destination stays within the host's limit, a file beneath a destination
// replaces what stood at its name, and failures read "{description} (os
// error {code})".
#include "platform/fs.hpp"

#include <string>
#include <utility>

#include "platform/fs_host.hpp"

namespace quillet::platform {
namespace {

// Against a racing process: how often a file beneath a destination is
// created again after what stood at its name was removed, and how many
// temporary names may be found taken before a replacement gives up.
constexpr int kReplaceAttempts = 16;
constexpr int kTemporaryNameAttempts = 100;

// The description when the system has none for a code (as wine often has not).
constexpr std::string_view kNoSystemText = "Unknown error";

// A temporary's name keeps this much of the name it stands beside, so that
// with its marks and random part it stays within every host's 255 units.
constexpr std::size_t kTemporaryBaseLength = 200;
constexpr std::size_t kTemporaryRandomDigits = 12;

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::unexpected<FsError> nul_in_path() { return std::unexpected(FsError::fixed(kNulInPath)); }

// ".{base}.tmp-{12 hex digits}": hidden where a leading dot hides, and
// telling whose it was should a killed writer leave it behind.
HostString temporary_name(HostStringView base) {
    std::uint64_t bits = host::random_bits();
    HostString name(1, HostChar('.'));
    name.append(base.substr(0, kTemporaryBaseLength));
    for (char c : std::string_view(".tmp-")) name.push_back(HostChar(c));
    for (std::size_t i = 0; i < kTemporaryRandomDigits; ++i, bits >>= 4)
        name.push_back(HostChar("0123456789abcdef"[bits & 15]));
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// Failures

FsError FsError::host(int code) { return FsError(host::kind_of(code), code, {}); }

FsError FsError::fixed(std::string_view text) { return FsError(Kind::Other, 0, text); }

std::string FsError::text() const {
    if (!fixed_.empty()) return std::string(fixed_);
    std::string description = host::description(code_);
    // The system's texts may end in a line break, some in a space before it.
    while (!description.empty() && std::string_view(" \t\r\n").find(description.back()) != std::string_view::npos)
        description.pop_back();
    if (description.empty()) description = kNoSystemText;
    // Codes are never negative: errno values, or Windows' 32-bit codes kept bit for bit.
    return description + " (os error " + std::to_string(static_cast<std::uint32_t>(code_)) + ")";
}

// ---------------------------------------------------------------------------
// Whole files

FsResult<> read_whole_file(std::string_view path, std::string& content, std::size_t spare) {
    if (has_nul(path)) return nul_in_path();
    return host::read_whole_file(path, content, spare);
}

FsResult<> replace_file(std::string_view path, std::string_view bytes) {
    if (has_nul(path)) return nul_in_path();
    // No file has an empty name; say so before a temporary lands in the working directory.
    if (path.empty()) return std::unexpected(host::path_not_found());
    return host::replace_file(path, bytes);
}

FsResult<HostString> claim_temporary_name(HostStringView base,
                                          const std::function<FsResult<>(const HostString&)>& claim) {
    for (int attempt = 0;; ++attempt) {
        HostString name = temporary_name(base);
        auto claimed = claim(name);
        if (claimed) return name;
        if (claimed.error().kind() != FsError::Kind::AlreadyExists || attempt > kTemporaryNameAttempts)
            return std::unexpected(claimed.error());
    }
}

// ---------------------------------------------------------------------------
// Files and folders beneath a destination

OutputFile::~OutputFile() {
    if (handle_ != kNoHandle) (void)host::close(handle_);
}

FsResult<> OutputFile::write_all(std::span<const std::byte> bytes) { return host::write_all(handle_, bytes); }

FsResult<> OutputFile::close() { return host::close(std::exchange(handle_, kNoHandle)); }

FsResult<Directory> Directory::open_destination(std::string_view path) {
    if (has_nul(path)) return nul_in_path();
    auto handle = host::open_destination(path);
    if (!handle) return std::unexpected(handle.error());
    return Directory(*handle, host::path_units(path));
}

Directory::~Directory() {
    if (handle_ != kNoHandle) (void)host::close(handle_);
}

FsResult<std::size_t> Directory::path_length_of(std::string_view name) const {
    if (has_nul(name)) return nul_in_path();
    std::size_t length = path_length_ + (path_length_ > 0) + host::path_units(name);
    if (length >= host::kPathUnitLimit) return std::unexpected(host::name_too_long());
    return length;
}

FsResult<Directory> Directory::open_directory(std::string_view relative) {
    auto length = path_length_of(relative);
    if (!length) return std::unexpected(length.error());
    auto handle = host::open_directory(handle_, relative);
    if (!handle) return std::unexpected(handle.error());
    return Directory(*handle, *length);
}

FsResult<> Directory::make_directory(std::string_view name) {
    if (auto length = path_length_of(name); !length) return std::unexpected(length.error());
    return host::make_directory(handle_, name);
}

FsResult<OutputFile> Directory::create_file(std::string_view name) {
    if (name.empty()) return std::unexpected(host::is_a_directory());
    if (auto length = path_length_of(name); !length) return std::unexpected(length.error());
    // Replace, never write through: whatever stands at the name is removed
    // and the create repeated, a bounded number of times against a racer.
    for (int attempt = 0;; ++attempt) {
        auto file = host::create_new_file(handle_, name);
        if (file) return OutputFile(*file);
        if (file.error().kind() != FsError::Kind::AlreadyExists || attempt == kReplaceAttempts)
            return std::unexpected(file.error());
        // A folder there refuses removal, which is the failure to report.
        if (auto removed = host::remove_file(handle_, name);
            !removed && removed.error().kind() != FsError::Kind::NotFound)
            return std::unexpected(removed.error());
    }
}

FsResult<OutputFile> Directory::create_new_file_beneath(std::string_view relative) {
    if (auto length = path_length_of(relative); !length) return std::unexpected(length.error());
    auto file = host::create_new_file_beneath(handle_, relative);
    if (!file) return std::unexpected(file.error());
    return OutputFile(*file);
}

}  // namespace quillet::platform
