/*
 * Gives the native tests their host fixtures: per-host error codes and path limit, UTF-8
 * conversion of paths, a scratch folder, a natively held file, whole-file reads and writes through
 * standard streams, sorted folder listings and reading a failure's "(os error N)" suffix. Scratch
 * owns one randomly named folder under the temporary directory from construction to destruction.
 * HeldReader keeps a Windows handle or POSIX descriptor as an integer, -1 once closed, so close()
 * and the destructor can both run.
 */
#include "scratch.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace native_test {

#ifdef _WIN32
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (twice),
// ERROR_DIRECTORY, ERROR_REPARSE_POINT_ENCOUNTERED, ERROR_ALREADY_EXISTS,
// ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME (twice),
// ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION.
const HostCodes kHost{2, 3, 5, 5, 267, 4395, 183, 206, 123, 123, 5, 32};
const std::size_t kPathLimit = 32767;
#else
// On POSIX hosts both not-found cases are ENOENT and both folder-as-file cases EISDIR; the fields
// marked Windows only are 0.
const HostCodes kHost{ENOENT, ENOENT, EISDIR, EISDIR, ENOTDIR, ELOOP, EEXIST, ENAMETOOLONG, 0, EXDEV, 0, 0};
const std::size_t kPathLimit = PATH_MAX;
#endif

// The bytes go in as char8_t, so fs::path decodes them as UTF-8 whatever the host's narrow
// encoding.
fs::path from_utf8(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

Scratch::Scratch() {
    std::mt19937_64 random(std::random_device{}() ^ static_cast<unsigned long long>(
                                                         std::chrono::steady_clock::now().time_since_epoch().count()));
    // The number stays below 10^12: a draw of 1234567890123456 names the folder
    // quillet-native-567890123456.
    path_ = fs::temp_directory_path() / ("quillet-native-" + std::to_string(random() % 1000000000000ULL));
    // create_directory returns false when the name already exists, so a collision throws instead
    // of sharing a folder.
    if (!fs::create_directory(path_)) throw std::runtime_error("scratch folder exists: " + utf8(path_));
}

Scratch::~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; whatever cannot be removed
    // stays.
    fs::remove_all(path_, ignored);
}

// make_preferred turns "/" into the host's separator, so on Windows at("lib/b.js") ends in
// lib\b.js.
std::string Scratch::at(std::string_view relative) const { return utf8(path_ / from_utf8(relative).make_preferred()); }

#ifdef _WIN32
HeldReader::HeldReader(const fs::path& path, Sharing sharing) {
    DWORD share = sharing == Sharing::All        ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                  : sharing == Sharing::NoDelete ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                 : FILE_SHARE_READ;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + utf8(path));
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

std::string HeldReader::read(std::size_t count) {
    std::string bytes(count, '\0');
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(count), &n, nullptr))
        throw std::runtime_error("cannot read a held file");
    bytes.resize(n);
    return bytes;
}

void HeldReader::close() {
    // exchange marks the handle closed before closing it, so a second close, or the destructor
    // after close, does nothing.
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}
#else
HeldReader::HeldReader(const fs::path& path, Sharing) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (handle_ < 0) throw std::runtime_error("cannot open " + utf8(path));
}

std::string HeldReader::read(std::size_t count) {
    std::string bytes(count, '\0');
    ssize_t n = ::read(static_cast<int>(handle_), bytes.data(), count);
    if (n < 0) throw std::runtime_error("cannot read a held file");
    // One read call: fewer than count bytes may come back, and none at end of file.
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

void HeldReader::close() {
    if (handle_ != -1) ::close(static_cast<int>(std::exchange(handle_, -1)));
}
#endif

HeldReader::~HeldReader() { close(); }

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + utf8(path));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + utf8(path));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8(entry.path().filename()));
    // directory_iterator gives no order; the sort compares bytes, so uppercase names come before
    // lowercase ones.
    std::sort(names.begin(), names.end());
    return names;
}

// Example: "Access denied (os error 5)" finds the marker at 13 and reads the digits "5", giving 5;
// "x (os error 5x)" gives -1, because the digits must reach the final parenthesis.
int os_error_code(std::string_view text) {
    constexpr std::string_view kMarker = " (os error ";
    auto at = text.rfind(kMarker);
    // The last marker counts; a marker at 0 means an empty description.
    if (at == std::string_view::npos || at == 0 || !text.ends_with(')')) return -1;
    if (text.substr(0, at).find_first_of("\r\n") != std::string_view::npos) return -1;
    std::string_view digits = text.substr(at + kMarker.size(), text.size() - at - kMarker.size() - 1);
    int code = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    return error == std::errc() && end == digits.data() + digits.size() ? code : -1;
}

}  // namespace native_test
