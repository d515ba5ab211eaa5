// What each host file gives the shared rules of fs.cpp: its system calls,
// its classification and descriptions of error codes, and randomness. A
// host function sees only names that the rules have let through: no NUL,
// not empty where a name is needed, within the host's limit on a path's
// length. Only src/platform includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace quillet::platform {

#ifdef _WIN32
using HostChar = wchar_t;  // names go to Windows as UTF-16
#else
using HostChar = char;
#endif
using HostString = std::basic_string<HostChar>;
using HostStringView = std::basic_string_view<HostChar>;

// The shared rule that host files call (fs.cpp): tries fresh names for a
// temporary beside the file named `base` (hidden, recognisably ours, within
// the host's limit on a name) until `claim` takes one, by creating or
// linking something under it, and returns that name. A failure other than
// "already exists", or too many names taken by others, is the result.
FsResult<HostString> claim_temporary_name(HostStringView base,
                                          const std::function<FsResult<>(const HostString&)>& claim);

namespace host {

// Errors: the kind a code stands for, and the system's description of it
// (trailing blanks and line breaks are removed by the caller).
FsError::Kind kind_of(int code);
std::string description(int code);
// The host's failures for an empty path, a folder where a file goes, and a
// path longer than the host takes.
FsError path_not_found();
FsError is_a_directory();
FsError name_too_long();

// A path's length as the host counts it, and the length it refuses.
std::size_t path_units(std::string_view name);
extern const std::size_t kPathUnitLimit;

// 64 bits that differ from call to call and process to process; they only
// spread temporary names, which are made unique by exclusive creation.
std::uint64_t random_bits();

// The operations of fs.hpp, once the shared checks have passed.
FsResult<> read_whole_file(std::string_view path, std::string& content, std::size_t spare);
FsResult<> replace_file(std::string_view path, std::string_view bytes);
FsResult<NativeHandle> open_destination(std::string_view path);
FsResult<NativeHandle> open_directory(NativeHandle folder, std::string_view relative);
FsResult<> make_directory(NativeHandle folder, std::string_view name);
// Creates `name` for writing only if nothing stands there (AlreadyExists
// otherwise), never through a link.
FsResult<NativeHandle> create_new_file(NativeHandle folder, std::string_view name);
// Creates `relative` (one or more components) as create_new_file does, in
// one call that follows no link and never leaves `folder`; a failure where
// the host cannot.
FsResult<NativeHandle> create_new_file_beneath(NativeHandle folder, std::string_view relative);
// Removes what stands at `name`, never following it; a folder there is the
// host's failure for a folder where a file goes.
FsResult<> remove_file(NativeHandle folder, std::string_view name);
FsResult<> write_all(NativeHandle file, std::span<const std::byte> bytes);
FsResult<> close(NativeHandle handle);

}  // namespace host
}  // namespace quillet::platform
