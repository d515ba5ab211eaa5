// Names and paths as Windows reads them; plain text rules, no system calls.
#include "platform/names_win32.hpp"

#include <algorithm>
#include <cwchar>

namespace quillet::platform::win32 {
namespace {

// Only `x` is folded to upper case, so `b` must already be upper case; every caller passes an
// upper-case literal, e.g. 'c' (99) becomes 'C' (67).
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == y;
           });
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9 (also with the
// superscript digits, which Windows counts too), in any case, alone or
// before an extension; the Win32 layer drops spaces at the end of the stem.
bool is_reserved_device_name(std::string_view name) {
    // The stem ends at the first dot, so "nul.tar.gz" checks "nul"; with no dot, npos keeps the
    // whole name.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ascii_nocase(stem, device)) return true;
    // A port name needs three letters plus at least one more byte; a bare "COM" is not reserved.
    if (stem.size() < 4) return false;
    std::string_view port = stem.substr(0, 3);
    if (!equals_ascii_nocase(port, "COM") && !equals_ascii_nocase(port, "LPT")) return false;
    // Exactly one digit from 1 to 9, or one of the superscript digits as a two-byte UTF-8
    // sequence; "COM0" and "COM10" pass.
    std::string_view digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

bool windows_reinterprets(std::string_view name) {
    // Win32 drops a trailing dot or space, so "a." would open as "a".
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return true;
    // Bytes are read unsigned so UTF-8 bytes of 0x80 and above are allowed; '/' is not in the
    // refused set.
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("<>:\"|?*\\").find(static_cast<char>(c)) != std::string_view::npos) return true;
    return is_reserved_device_name(name);
}

bool is_verbatim(std::wstring_view path) { return path.starts_with(L"\\\\?\\"); }

bool is_separator(wchar_t c, bool verbatim) { return c == L'\\' || (!verbatim && c == L'/'); }

std::size_t component_end(std::wstring_view path, std::size_t from, bool verbatim) {
    while (from < path.size() && !is_separator(path[from], verbatim)) ++from;
    return from;
}

std::size_t root_length(std::wstring_view path) {
    bool verbatim = is_verbatim(path);
    auto sep = [&](std::size_t i) { return i < path.size() && is_separator(path[i], verbatim); };
    auto past = [&](std::size_t end) { return std::min(end + 1, path.size()); };
    if (sep(0) && sep(1)) {
        std::size_t end;
        // "\\?\C:\x" gives device "C:", ending at 6, so the root is 7 long.
        if (path.size() > 3 && (path[2] == L'?' || path[2] == L'.') && sep(3)) {
            end = component_end(path, 4, verbatim);
            std::wstring_view device = path.substr(4, end - 4);
            bool unc = device.size() == 3 && ::_wcsnicmp(device.data(), L"UNC", 3) == 0;
            if (!unc) return past(end);
        } else {
            // A plain "\\server\share" starts its server at index 2.
            end = 1;
        }
        end = component_end(path, past(end), verbatim);  // server
        // "\\srv\sh\f" gives server end 5 and share end 8, so the root is 9; past() clamps when no
        // separator follows.
        return past(component_end(path, past(end), verbatim));  // share
    }
    // OR with 0x20 lowers an ASCII upper-case letter, so 'C' and 'c' both count as drives.
    bool drive = path.size() >= 2 && path[1] == L':' && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z');
    // "C:x" is drive-relative and gets only the 2-character root.
    if (drive) return sep(2) ? 3 : 2;
    return sep(0) ? 1 : 0;
}

std::size_t folder_end(std::wstring_view target) {
    bool verbatim = is_verbatim(target);
    for (std::size_t i = target.size(); i > 0; --i)
        if (is_separator(target[i - 1], verbatim)) return i;
    // "C:file" has no separator; its folder is "C:".
    return target.size() >= 2 && target[1] == L':' ? 2 : 0;
}

}  // namespace quillet::platform::win32
