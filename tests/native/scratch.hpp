// What the native tests need around the code under test: a scratch folder,
// files made and read with the standard library (never with the code under
// test), and the codes each host gives for the same situations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace native_test {

namespace fs = std::filesystem;

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

struct HostCodes {
    int file_not_found;   // a file that is not there
    int folder_not_found; // a file in a folder that is not there
    int directory_read;   // a folder read as a file
    int directory_write;  // a folder where a file is written or created
    int not_a_directory;  // a file where a folder is needed
    int link_in_path;     // a link where a folder is needed
    int exists;           // a folder made where something stands
    int name_too_long;    // a path longer than the host's limit
    int invalid_name;     // a name Windows would reinterpret (Windows only)
    int escape;           // a name that climbs above the folder it is opened from
    // A file replaced while another program holds it open without sharing
    // its deletion, or its writes (Windows only; POSIX hosts have no sharing modes).
    int held_without_delete_sharing;
    int held_without_write_sharing;
};
extern const HostCodes kHost;
// The host's limit on a whole path, in its units: bytes (with the NUL) on
// POSIX hosts, UTF-16 units on Windows.
extern const std::size_t kPathLimit;

// Bytes that text-mode I/O would change: LF, CR LF, Ctrl-Z, NUL, 0xFF.
inline const std::string kBinary("line\nCR LF\r\n\x1a\0end\n\xff", sizeof "line\nCR LF\r\n\x1a\0end\n\xff" - 1);

fs::path from_utf8(std::string_view text);
std::string utf8(const fs::path& path);

// A fresh empty folder, removed with everything in it at the end of the scope.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }
    // `relative` (UTF-8, "/" between components) beneath the folder, as UTF-8.
    std::string at(std::string_view relative) const;

private:
    fs::path path_;
};

// A file held open for reading, as another program's reader holds it: on
// Windows sharing reads, writes and deletion with others, or less; POSIX
// hosts have no sharing modes, and every reader there shares all.
class HeldReader {
public:
    enum class Sharing { All, NoDelete, ReadOnly };
    explicit HeldReader(const fs::path& path, Sharing sharing = Sharing::All);
    ~HeldReader();
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;
    // Up to `count` bytes from where the reader stands.
    std::string read(std::size_t count);
    void close();

private:
    std::intptr_t handle_;
};

void write_bytes(const fs::path& path, std::string_view bytes);
std::string read_bytes(const fs::path& path);
// The names in a folder, as UTF-8, sorted.
std::vector<std::string> names_in(const fs::path& folder);

// N of a host failure's text "{description} (os error N)", whose
// description is not empty and holds no line break; -1 for any other shape.
int os_error_code(std::string_view text);

// The code of a failed result, 0 for success.
template <typename T>
int code_of(const quillet::platform::FsResult<T>& result) {
    return result ? 0 : os_error_code(result.error().text());
}

inline std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

}  // namespace native_test
