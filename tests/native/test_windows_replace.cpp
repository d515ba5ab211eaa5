// What replacing a whole file keeps on Windows beyond its bytes: the old
// file's attributes. (Its explicit permissions are kept too, but wine keeps
// none to test: it turns them into mode bits.)
#include "runner.hpp"
#include "scratch.hpp"

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/fs.hpp"

using namespace native_test;
namespace platform = quillet::platform;

TEST_CASE("replace_file keeps the old file's attributes") {
    Scratch s;
    const fs::path lock = s.path() / "lock.json";
    write_bytes(lock, "old");
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    REQUIRE(::SetFileAttributesW(lock.c_str(), kKept));
    // As the file system holds them: wine keeps no "not indexed".
    const DWORD held = ::GetFileAttributesW(lock.c_str()) & kKept;
    REQUIRE(held & FILE_ATTRIBUTE_HIDDEN);
    REQUIRE(platform::replace_file(s.at("lock.json"), "new"));
    CHECK_EQ(read_bytes(lock), std::string("new"));
    CHECK_EQ(::GetFileAttributesW(lock.c_str()) & kKept, held);
}
#endif
