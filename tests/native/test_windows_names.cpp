// Names and path forms that only Windows reads specially. Device names are
// refused before any call reaches the system, so no device is ever opened
// (under wine, COM ports are the machine's serial ports); on other hosts
// the same names are plain files.
#include <string>

#include "platform/fs.hpp"
#include "runner.hpp"
#include "scratch.hpp"

using namespace native_test;
namespace platform = quillet::platform;

namespace {

const char* const kReinterpreted[] = {
    "CON", "con.txt", "Aux.tar.gz", "NUL ", "nul.json", "PRN", "COM1", "lpt9.log", "COM\xC2\xB9", "CONIN$",
    "ends-in-dot.", "ends-in-space ", "stream:name", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "tab\x01name",
};
// Near misses that every host keeps as plain names.
const char* const kPlain[] = {"COM0", "COM10", "LPT", "CONSOLE", "nul-x", ".hidden", "...x", "a.b.c", "x.NUL"};

}  // namespace

TEST_CASE("names Windows would reinterpret are refused there, plain elsewhere") {
    Scratch s;
    auto dest = platform::Directory::open_destination(s.at("dest"));
    REQUIRE(dest);
    REQUIRE(dest->make_directory("sub"));
    for (std::string name : kReinterpreted) {
        if (kWindows) {
            CHECK_EQ(code_of(dest->create_file(name)), kHost.invalid_name);
            CHECK_EQ(code_of(dest->make_directory(name)), kHost.invalid_name);
            CHECK_EQ(code_of(dest->open_directory(name)), kHost.invalid_name);
            CHECK_EQ(code_of(dest->open_directory("sub/" + name)), kHost.invalid_name);
        } else {
            auto file = dest->create_file(name);
            CHECK(file && file->close());
        }
    }
    for (std::string name : kPlain) {
        auto file = dest->create_file(name);
        CHECK(file && file->close());
    }
    std::size_t expected = 1 + std::size(kPlain) + (kWindows ? 0 : std::size(kReinterpreted));
    CHECK_EQ(names_in(s.path() / "dest").size(), expected);
    CHECK(names_in(s.path() / "dest" / "sub").empty());
}

TEST_CASE("destination path forms: separators, drive-relative, rooted, verbatim") {
    if (!kWindows) SKIP("Windows path forms");
    Scratch s;
    std::string base = utf8(s.path());  // C:\...\quillet-native-N
    REQUIRE(base.size() > 3 && base[1] == ':' && base[2] == '\\');
    std::string drive = base.substr(0, 2);
    std::string rooted = base.substr(2);

    CHECK(platform::Directory::open_destination(base + "\\mixed/slashes\\and/back\\"));
    CHECK(fs::is_directory(s.path() / "mixed" / "slashes" / "and" / "back"));
    CHECK(platform::Directory::open_destination("\\\\?\\" + base + "\\verbatim\\x"));
    CHECK(fs::is_directory(s.path() / "verbatim" / "x"));

    // Rooted and drive-relative forms resolve against the working directory's drive.
    fs::path previous = fs::current_path();
    fs::current_path(s.path());
    CHECK(platform::Directory::open_destination(rooted + "\\rooted"));
    CHECK(platform::Directory::open_destination(drive + "drive-relative\\x"));
    CHECK(platform::Directory::open_destination(drive));
    fs::current_path(previous);
    CHECK(fs::is_directory(s.path() / "rooted"));
    CHECK(fs::is_directory(s.path() / "drive-relative" / "x"));

    // Roots are opened, never created.
    CHECK(platform::Directory::open_destination(drive + "\\"));
    CHECK(platform::Directory::open_destination("\\\\?\\" + drive + "\\"));

    REQUIRE(platform::replace_file(base + "/lock.json", "bytes\n"));
    CHECK_EQ(platform::read_whole_file("\\\\?\\" + base + "\\lock.json").value_or(""), "bytes\n");
    CHECK_EQ(read_bytes(s.path() / "lock.json"), "bytes\n");
}
