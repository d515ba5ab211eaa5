// Names and paths as Windows reads them: components that the Win32 layer
// would turn into something else (a device, another name, a stream), and
// the roots and separators of the paths a caller names.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::platform::win32 {

// NT takes names literally, where the Win32 layer would not: "NUL" or
// "COM1.txt" would become a file that no Win32 program can open by its
// path, "a." a name that Win32 opens as "a", and "a:b" an alternate data
// stream of "a". Such components are refused before anything is created.
bool windows_reinterprets(std::string_view name);

// Paths starting \\?\ go to the system unchanged: only "\" separates there.
bool is_verbatim(std::wstring_view path);
bool is_separator(wchar_t c, bool verbatim);
// The end of the component starting at `from`.
std::size_t component_end(std::wstring_view path, std::size_t from, bool verbatim);
// The length of the root at the start of `path`, which is never created:
// "C:\", "C:", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\"
// or "\\.\device\"; 0 for a relative path.
std::size_t root_length(std::wstring_view path);
// Where the file's folder ends in `target`: after its last separator, or
// after a drive's "C:" with none.
std::size_t folder_end(std::wstring_view target);

}  // namespace quillet::platform::win32
