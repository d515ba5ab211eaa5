// The platform layer on this host: whole-file reads, replacement, and
// folders and files beneath a destination's handle, with the host's codes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs.hpp"
#include "platform/thread_exit.hpp"
#include "runner.hpp"
#include "scratch.hpp"

using namespace native_test;
namespace platform = quillet::platform;
using Kind = platform::FsError::Kind;

namespace {

// Creates, writes and closes a file in one folder, and each step is REQUIREd so that a failure
// ends the test there; later tests call it over an existing name to check that create_file
// replaces that file.
void write_file(platform::Directory& folder, std::string_view name, std::string_view content) {
    auto file = folder.create_file(name);
    REQUIRE(file);
    REQUIRE(file->write_all(bytes_of(content)));
    REQUIRE(file->close());
}

}  // namespace

TEST_CASE("read_whole_file returns the bytes as they are") {
    Scratch s;
    write_bytes(s.path() / "data.bin", kBinary);
    auto read = platform::read_whole_file(s.at("data.bin"));
    REQUIRE(read);
    CHECK_EQ(*read, kBinary);
    write_bytes(s.path() / "empty", "");
    // An empty file reads as an empty string, not as a failure; the fallback "x" makes any failure
    // show up as a mismatch.
    CHECK_EQ(platform::read_whole_file(s.at("empty")).value_or("x"), std::string());
}

TEST_CASE("read_whole_file fails with the host's codes") {
    Scratch s;
    auto missing = platform::read_whole_file(s.at("missing.json"));
    REQUIRE(!missing);
    CHECK(missing.error().kind() == Kind::NotFound);
    // A missing file in an existing folder gives file_not_found; the next line, with the parent
    // folder missing, expects folder_not_found instead.
    CHECK_EQ(code_of(missing), kHost.file_not_found);
    CHECK_EQ(code_of(platform::read_whole_file(s.at("missing/x.json"))), kHost.folder_not_found);
    // This test expects the empty name to give directory_read, as a folder is found where a file
    // was asked for.
    CHECK_EQ(code_of(platform::read_whole_file(s.at(""))), kHost.directory_read);
    // The string is built with an explicit length of 3 so the NUL stays inside it, and the error
    // text must equal kNulInPath.
    auto nul = platform::read_whole_file(std::string("a\0b", 3));
    REQUIRE(!nul);
    CHECK_EQ(nul.error().text(), std::string(platform::kNulInPath));
}

TEST_CASE("replace_file writes exactly the bytes and leaves nothing beside them") {
    Scratch s;
    REQUIRE(platform::replace_file(s.at("lock.json"), kBinary + kBinary));
    CHECK_EQ(read_bytes(s.path() / "lock.json"), kBinary + kBinary);
    // The second write is shorter than the first, so any bytes left over from the first write
    // would make the next check fail.
    REQUIRE(platform::replace_file(s.at("lock.json"), kBinary));
    CHECK_EQ(read_bytes(s.path() / "lock.json"), kBinary);
    // Only the target may remain, so no temporary or backup file may be left beside it.
    CHECK(names_in(s.path()) == std::vector<std::string>{"lock.json"});
}

TEST_CASE("replace_file replaces a file that a reader holds open, which reads the old bytes whole") {
    Scratch s;
    // The old file is over a megabyte, so the reader has only read its first part when the
    // replacement happens.
    const std::string old_bytes = kBinary + std::string(1 << 20, 'o');
    write_bytes(s.path() / "lock.json", old_bytes);
    HeldReader reader(s.path() / "lock.json");
    std::string seen = reader.read(kBinary.size());
    // The reader reads on once the file is replaced. Where the system
    // replaces no file that is open at all (wine, FAT), the writer waits for
    // the reader instead, which gives up waiting after a moment.
    std::mutex mutex;
    std::condition_variable changed;
    bool replaced = false;
    std::thread rest([&] {
        std::unique_lock lock(mutex);
        // Waits at most 100 ms for the flag. On hosts where the writer waits for the reader, the
        // timeout lets the reader finish and close so the writer can proceed.
        changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return replaced; });
        seen += reader.read(old_bytes.size());
        reader.close();
    });
    auto result = platform::replace_file(s.at("lock.json"), "new");
    {
        // The flag is set under the mutex so the waiting predicate cannot miss it between its
        // check and its wait.
        std::lock_guard lock(mutex);
        replaced = true;
    }
    changed.notify_one();
    rest.join();
    CHECK(result);
    CHECK_EQ(seen.size(), old_bytes.size());
    // The reader must see every old byte, none of the new ones, even though the file was replaced
    // while it was open.
    CHECK(seen == old_bytes);
    CHECK(read_bytes(s.path() / "lock.json") == "new");
    CHECK(names_in(s.path()) == std::vector<std::string>{"lock.json"});
}

TEST_CASE("a reader that does not share the file fails replace_file after a wait, the old file kept") {
    if (!kWindows) SKIP("POSIX hosts have no sharing modes: every reader shares all");
    Scratch s;
    const fs::path lock = s.path() / "lock.json";
    write_bytes(lock, "old");
    // Each sharing mode is paired with the host code replace_file is expected to give while a
    // reader holds the file that way.
    const std::pair<HeldReader::Sharing, int> cases[] = {
        {HeldReader::Sharing::NoDelete, kHost.held_without_delete_sharing},
        {HeldReader::Sharing::ReadOnly, kHost.held_without_write_sharing},
    };
    for (auto [sharing, code] : cases) {
        HeldReader reader(lock, sharing);
        CHECK_EQ(code_of(platform::replace_file(s.at("lock.json"), "new")), code);
        // After the failure the held reader still reads the old contents, and the file on disk is
        // unchanged.
        CHECK_EQ(reader.read(16), std::string("old"));
        reader.close();
        CHECK_EQ(read_bytes(lock), std::string("old"));
        CHECK(names_in(s.path()) == std::vector<std::string>{"lock.json"});
    }
    // With no reader left open, the same replacement now succeeds.
    REQUIRE(platform::replace_file(s.at("lock.json"), "new"));
    CHECK_EQ(read_bytes(lock), std::string("new"));
}

TEST_CASE("replace_file fails with the host's codes and creates nothing") {
    Scratch s;
    auto missing = platform::replace_file(s.at("missing/lock.json"), "x");
    REQUIRE(!missing);
    CHECK(missing.error().kind() == Kind::NotFound);
    CHECK_EQ(code_of(missing), kHost.folder_not_found);
    fs::create_directory(s.path() / "folder");
    // Replacing a folder fails with directory_write and leaves the folder in place.
    CHECK_EQ(code_of(platform::replace_file(s.at("folder"), "x")), kHost.directory_write);
    auto empty = platform::replace_file("", "x");
    CHECK(!empty && empty.error().kind() == Kind::NotFound);
    auto nul = platform::replace_file(s.at("a") + std::string(1, '\0'), "x");
    CHECK(!nul && nul.error().text() == platform::kNulInPath);
    // None of the failures may leave any entry behind; only the folder made above remains.
    CHECK(names_in(s.path()) == std::vector<std::string>{"folder"});
}

TEST_CASE("replace_file through a link to nothing makes the file it leads to") {
    Scratch s;
    std::error_code error;
    // The link's target is relative and does not exist yet, so it is a dangling link.
    fs::create_symlink("made.json", s.path() / "lock.json", error);
    if (error) SKIP("this host makes no links here: " + error.message());
    REQUIRE(platform::replace_file(s.at("lock.json"), kBinary));
    // The link itself stays a link, and the bytes land in the file it names.
    CHECK(fs::is_symlink(s.path() / "lock.json"));
    CHECK_EQ(read_bytes(s.path() / "made.json"), kBinary);
    CHECK((names_in(s.path()) == std::vector<std::string>{"lock.json", "made.json"}));
}

TEST_CASE("folders and files beneath a destination's handle") {
    Scratch s;
    // The destination's missing parents a and b are created along with it.
    auto dest = platform::Directory::open_destination(s.at("a/b/dest"));
    REQUIRE(dest);
    CHECK(fs::is_directory(s.path() / "a" / "b" / "dest"));
    REQUIRE(dest->make_directory("sub"));
    // Making the same folder twice fails with AlreadyExists and the host's exists code.
    auto again = dest->make_directory("sub");
    REQUIRE(!again);
    CHECK(again.error().kind() == Kind::AlreadyExists);
    CHECK_EQ(code_of(again), kHost.exists);

    auto sub = dest->open_directory("sub");
    REQUIRE(sub);
    write_file(*sub, "f.bin", kBinary);
    CHECK_EQ(read_bytes(s.path() / "a/b/dest/sub/f.bin"), kBinary);
    // A file is replaced, never written through.
    write_file(*sub, "f.bin", "new");
    CHECK_EQ(read_bytes(s.path() / "a/b/dest/sub/f.bin"), "new");
    REQUIRE(sub->make_directory("deeper"));
    // A name of several components is opened relative to the handle.
    CHECK(dest->open_directory("sub/deeper"));

    auto missing = dest->open_directory("missing");
    CHECK(!missing && missing.error().kind() == Kind::NotFound);
    auto file_as_folder = dest->open_directory("sub/f.bin");
    REQUIRE(!file_as_folder);
    CHECK(file_as_folder.error().kind() == Kind::NotADirectory);
    CHECK_EQ(code_of(file_as_folder), kHost.not_a_directory);
    // Creating a file at a folder's name fails with directory_write, and the folder survives, as
    // checked below.
    CHECK_EQ(code_of(dest->create_file("sub")), kHost.directory_write);
    // The empty name is refused with directory_write too.
    CHECK_EQ(code_of(dest->create_file("")), kHost.directory_write);
    CHECK(fs::is_directory(s.path() / "a/b/dest/sub"));
}

TEST_CASE("an existing destination is opened, a file there is refused") {
    Scratch s;
    fs::create_directory(s.path() / "dest");
    write_bytes(s.path() / "dest" / "keep", "kept");
    CHECK(platform::Directory::open_destination(s.at("dest")));
    CHECK_EQ(read_bytes(s.path() / "dest" / "keep"), "kept");
    write_bytes(s.path() / "file", "");
    // A file at the destination is refused with exists, and so is a path that would need that file
    // as a folder.
    CHECK_EQ(code_of(platform::Directory::open_destination(s.at("file"))), kHost.exists);
    CHECK_EQ(code_of(platform::Directory::open_destination(s.at("file/below"))), kHost.exists);
}

TEST_CASE("a link beneath the destination is never followed") {
    Scratch s;
    fs::create_directory(s.path() / "outside");
    write_bytes(s.path() / "outside" / "secret", "secret");
    auto dest = platform::Directory::open_destination(s.at("dest"));
    REQUIRE(dest);
    std::error_code error;
    // Both links point outside the destination; the file link is made only if the folder link
    // succeeded.
    fs::create_directory_symlink(s.path() / "outside", s.path() / "dest" / "folder-link", error);
    if (!error) fs::create_symlink(s.path() / "outside" / "secret", s.path() / "dest" / "file-link", error);
    if (error) SKIP("this host makes no links here: " + error.message());

    // Opening either link as a folder is refused with link_in_path instead of following it.
    CHECK_EQ(code_of(dest->open_directory("folder-link")), kHost.link_in_path);
    CHECK_EQ(code_of(dest->open_directory("file-link")), kHost.link_in_path);
    // Writing at a link's name replaces the link itself with a regular file, so the file outside
    // keeps its bytes.
    write_file(*dest, "file-link", "new");
    write_file(*dest, "folder-link", "new");
    CHECK_EQ(read_bytes(s.path() / "outside" / "secret"), "secret");
    CHECK(names_in(s.path() / "outside") == std::vector<std::string>{"secret"});
    // symlink_status inspects the entry itself, not what a link would lead to.
    CHECK(fs::is_regular_file(fs::symlink_status(s.path() / "dest" / "file-link")));
    CHECK(fs::is_regular_file(fs::symlink_status(s.path() / "dest" / "folder-link")));
}

TEST_CASE("a folder above the destination is never opened") {
    Scratch s;
    auto dest = platform::Directory::open_destination(s.at("dest"));
    REQUIRE(dest);
    REQUIRE(dest->make_directory("sub"));
    CHECK_EQ(code_of(dest->open_directory("..")), kHost.escape);
    // Passing through an existing subfolder does not hide the escape: two levels up still leaves
    // the destination.
    CHECK_EQ(code_of(dest->open_directory("sub/../..")), kHost.escape);
}

TEST_CASE("names beyond ASCII, in every operation") {
    Scratch s;
    // Each name is UTF-8 bytes; from_utf8 turns them into host paths for the checks.
    const std::string names[] = {"\xC3\xBC\xE6\x97\xA5.txt", "clef \xF0\x9D\x84\x9E", "\xD0\xBF\xD1\x80\xD0\xB8"};
    auto dest = platform::Directory::open_destination(s.at("d\xC3\xA9st"));
    REQUIRE(dest);
    for (const auto& name : names) {
        REQUIRE(dest->make_directory(name + "-dir"));
        auto folder = dest->open_directory(name + "-dir");
        REQUIRE(folder);
        write_file(*folder, name, name);
        CHECK_EQ(read_bytes(s.path() / from_utf8("d\xC3\xA9st") / from_utf8(name + "-dir") / from_utf8(name)), name);
        // This replacement is made in the scratch root, not in the destination, so the count below
        // sees only the three folders.
        REQUIRE(platform::replace_file(s.at(name), kBinary));
        CHECK_EQ(platform::read_whole_file(s.at(name)).value_or(""), kBinary);
    }
    CHECK_EQ(names_in(s.path() / from_utf8("d\xC3\xA9st")).size(), std::size(names));
}

TEST_CASE("a path longer than the host allows fails with its code") {
    Scratch s;
    auto dest = platform::Directory::open_destination(s.at("dest"));
    REQUIRE(dest);
    std::string deep;
    while (deep.size() < 40000) deep += "component/";
    deep.pop_back();
    CHECK_EQ(code_of(dest->open_directory(deep)), kHost.name_too_long);
    CHECK_EQ(code_of(dest->create_file(std::string(40000, 'n'))), kHost.name_too_long);
}

TEST_CASE("a path one unit short of the host's limit is made, one at it is not") {
    Scratch s;
    auto dest = platform::Directory::open_destination(s.at("dest"));
    REQUIRE(dest);
    // Folders of 200 units, then a file whose name brings the whole path,
    // written out from the destination, to one unit short of the limit.
    std::size_t length = s.at("dest").size();
    // The handle is moved out so the loop can replace it with each deeper folder.
    platform::Directory folder = std::move(*dest);
    const std::string component(200, 'd');
    // Adds 200-unit folders until at most 255 units remain. For example, with a limit of 1000 and
    // length 20 the room runs 978, 777, 576, 375, 174, so length ends at 824 and the file name is
    // 174 units, making a path of 824 + 1 + 174 = 999.
    while (kPathLimit - 2 - length > 255) {
        REQUIRE(folder.make_directory(component));
        auto next = folder.open_directory(component);
        REQUIRE(next);
        folder = std::move(*next);
        length += 1 + component.size();
    }
    const std::string last(kPathLimit - 2 - length, 'f');
    CHECK(folder.create_file(last));
    // One more unit brings the path to the limit, which both files and folders must refuse.
    CHECK_EQ(code_of(folder.create_file(last + "g")), kHost.name_too_long);
    CHECK_EQ(code_of(folder.make_directory(last + "g")), kHost.name_too_long);
}

TEST_CASE("host texts have the shape {description} (os error N)") {
    Scratch s;
    for (auto failure : {platform::read_whole_file(s.at("missing")), platform::read_whole_file(s.at(""))}) {
        REQUIRE(!failure);
        // os_error_code reads N out of the trailing "(os error N)", and real host failures carry a
        // positive one.
        CHECK(os_error_code(failure.error().text()) > 0);
    }
    // A code the system has no text for still has the shape.
    CHECK_EQ(os_error_code(platform::FsError::host(0x3FFFFFF0).text()), 0x3FFFFFF0);
}

TEST_CASE("a read-only file at a file's name is replaced") {
    Scratch s;
    auto dest = platform::Directory::open_destination(s.at("dest"));
    REQUIRE(dest);
    write_bytes(s.path() / "dest" / "ro.txt", "old");
    // Removes every write bit so the existing file is read-only.
    fs::permissions(s.path() / "dest" / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    write_file(*dest, "ro.txt", "new");
    CHECK_EQ(read_bytes(s.path() / "dest" / "ro.txt"), "new");
    // The new file has the host's default permissions: writable again.
    CHECK((fs::status(s.path() / "dest" / "ro.txt").permissions() & fs::perms::owner_write) != fs::perms::none);
    CHECK(names_in(s.path() / "dest") == std::vector<std::string>{"ro.txt"});
}

namespace {

// Sums the values released by every thread, so the total shows how many releases ran.
std::atomic<int> released_sum{0};
// Thread-local, so each thread can check that registering leaves its own value in place.
thread_local int used_before = 0;

}  // namespace

TEST_CASE("what a thread registers is released with its own object when the thread ends, once") {
    released_sum = 0;
    // Static so the objects outlive every thread that releases them.
    static int objects[8];
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        objects[i] = i + 1;
        threads.emplace_back([i] {
            used_before = i;  // the thread's TLS is in use before and after
            auto release = [](void* object) { released_sum += *static_cast<int*>(object); };
            REQUIRE(platform::release_at_thread_exit(release, &objects[i]));
            // The same object is registered twice, and each registration is released once when its
            // thread ends.
            REQUIRE(platform::release_at_thread_exit(release, &objects[i]));
            CHECK_EQ(used_before, i);
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads releasing values 1 to 8 twice each give 2 × 36 = 72.
    CHECK_EQ(released_sum.load(), 2 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
}
