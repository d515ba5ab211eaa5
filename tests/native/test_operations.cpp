// The file operations end to end on this host: extraction of a small
// archive and the lockfile's round trip give the same names and the same
// bytes as on every other host; integrity strings from the host's SHA-512,
// also from several threads at once.
#include <isa-l/crc.h>

#include <string>
#include <thread>
#include <vector>

#include "extract/archive_error.hpp"
#include "extract/extract.hpp"
#include "extract/integrity.hpp"
#include "lockfile/lockfile_files.hpp"
#include "runner.hpp"
#include "scratch.hpp"

using namespace native_test;

namespace {

// Writes value as width - 1 zero-filled octal digits from the field's start, leaving its last byte
// untouched: 0644 in width 8 gives 0000644 before the NUL already there. Higher digits are
// dropped.
void put_octal(std::string& header, std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = width - 1; i-- > 0; value >>= 3) header[at + i] = static_cast<char>('0' + (value & 7));
}

// A ustar member: header, data, padding to the block.
void add_member(std::string& tar, std::string_view name, char type, std::string_view data = {}) {
    std::string header(512, '\0');
    header.replace(0, name.size(), name);
    put_octal(header, 100, 8, 0644);
    put_octal(header, 124, 12, data.size());
    header[156] = type;
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(263, 2, "00");
    // The checksum is summed with its own field counted as eight spaces; the six digits written
    // afterwards leave two of those spaces after them.
    header.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    put_octal(header, 148, 7, sum);
    tar += header;
    tar += data;
    // Pads to the next 512-byte boundary: 10 bytes of data add 502 zeros, while 0 or 512 bytes add
    // none.
    tar.append((512 - data.size() % 512) % 512, '\0');
}

void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// gzip around stored DEFLATE blocks: no compressor needed.
std::string gzip_stored(std::string_view data) {
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    std::size_t at = 0;
    // A do-while, so empty data still gets one final stored block of length 0.
    do {
        // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and
        // 4465.
        std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        bool last = at + n == data.size();
        // The first byte sets only the final-block bit, leaving the block type as stored; LEN and
        // its complement NLEN follow, low byte first, so n = 10 gives 0a 00 f5 ff.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xff));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xff));
        out.push_back(static_cast<char>((~n >> 8) & 0xff));
        out.append(data.substr(at, n));
        at += n;
    } while (at < data.size());
    // The trailer holds the CRC-32 of the data, then its size modulo 2^32.
    put_le32(out, crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

std::string archive(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    std::string tar;
    // A folder member first, then each file, then two zero blocks ending the archive; the tests
    // expect names listed without the package/ prefix.
    add_member(tar, "package/", '5');
    for (auto [name, data] : files) add_member(tar, name, '0', data);
    tar.append(1024, '\0');
    return gzip_stored(tar);
}

const std::string kLockfileInput =
    R"({"skills":{"zeta":{"resolved":"r/z","integrity":"sha512-x","permissions":{"filesystem":{"read":["\u00fc/**"]},)"
    R"("subprocess":false},"audit_score":85,"extra":1},"alpha":{"resolved":"r/a","integrity":"i","permissions":{},)"
    R"("dependencies":{"zeta":"^1.0"}}},"lockfileVersion":1})";

// What every host writes for kLockfileInput: line feeds only, UTF-8, one final line feed.
const std::string kLockfileWritten =
    "{\n  \"lockfileVersion\": 1,\n  \"skills\": {\n    \"alpha\": {\n      \"resolved\": \"r/a\",\n"
    "      \"integrity\": \"i\",\n      \"permissions\": {\n        \"network\": null,\n        \"filesystem\": null,\n"
    "        \"subprocess\": null\n      },\n      \"audit_score\": null,\n      \"dependencies\": {\n"
    "        \"zeta\": \"^1.0\"\n      }\n    },\n    \"zeta\": {\n      \"resolved\": \"r/z\",\n"
    "      \"integrity\": \"sha512-x\",\n      \"permissions\": {\n        \"network\": null,\n"
    "        \"filesystem\": {\n          \"read\": [\n            \"\xc3\xbc/**\"\n          ],\n"
    "          \"write\": null\n        },\n        \"subprocess\": false\n      },\n      \"audit_score\": 85.0,\n"
    "      \"dependencies\": {}\n    }\n  }\n}\n";

// The written document on one line with no whitespace; writing it back must give kLockfileWritten
// again.
const std::string kLockfileCompact =
    R"({"lockfileVersion":1,"skills":{"alpha":{"resolved":"r/a","integrity":"i","permissions":{"network":null,)"
    R"("filesystem":null,"subprocess":null},"audit_score":null,"dependencies":{"zeta":"^1.0"}},"zeta":{"resolved":)"
    R"("r/z","integrity":"sha512-x","permissions":{"network":null,"filesystem":{"read":["ü/**"],"write":null},)"
    R"("subprocess":false},"audit_score":85.0,"dependencies":{}}}})";

// The names an extraction wrote, as a list to compare.
std::vector<std::string> listed(const quillet::PackedTexts& written) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < written.size(); ++i) names.emplace_back(written[i]);
    return names;
}

}  // namespace

TEST_CASE("extraction of a small archive writes the same names and bytes everywhere") {
    Scratch s;
    std::string data = archive({{"package/a.txt", kBinary},
                                {"package/lib/b.js", "export {}\n"},
                                {"package/\xC3\xBC\xE6\x97\xA5/\xF0\x9D\x84\x9E.txt", "clef"},
                                {"package/lib/b.js", "replaced\r\n"}});
    // dest does not exist beforehand; the reads below expect extraction to create it.
    auto written = quillet::extract_archive(bytes_of(data), s.at("dest"));
    REQUIRE(written);
    CHECK((listed(*written) == std::vector<std::string>{"a.txt", "lib/b.js",
                                                        "\xC3\xBC\xE6\x97\xA5/\xF0\x9D\x84\x9E.txt", "lib/b.js"}));
    CHECK_EQ(read_bytes(s.path() / "dest" / "a.txt"), kBinary);
    CHECK_EQ(read_bytes(s.path() / "dest" / "lib" / "b.js"), "replaced\r\n");
    CHECK_EQ(read_bytes(s.path() / "dest" / from_utf8("\xC3\xBC\xE6\x97\xA5/\xF0\x9D\x84\x9E.txt")), "clef");
}

// Where the file system folds case (Windows by default, and wine's view of
// any folder; APFS by default), a member whose name differs from an earlier
// one only in case finds that one's file: it replaces it as a member of the
// same name would, under its own spelling, and both names are listed, as a
// repeated name is. Where case matters, they are two files.
TEST_CASE("names that differ only in case") {
    Scratch s;
    // Probes whether this folder folds case: a file written as Probe is looked up as probe.
    write_bytes(s.path() / "Probe", "");
    bool folds_case = fs::exists(s.path() / "probe");
    std::string data = archive({{"package/A.txt", "upper"}, {"package/a.txt", "lower"}, {"package/Lib/x", "x"},
                                {"package/lib/y", "y"}});
    auto written = quillet::extract_archive(bytes_of(data), s.at("dest"));
    REQUIRE(written);
    CHECK((listed(*written) == std::vector<std::string>{"A.txt", "a.txt", "Lib/x", "lib/y"}));
    if (folds_case) {
        // Folding: the test expects a.txt to replace A.txt under its own spelling, and lib/y to
        // land in the folder made as Lib. Sorting by bytes puts Lib before a.txt.
        CHECK((names_in(s.path() / "dest") == std::vector<std::string>{"Lib", "a.txt"}));
        CHECK((names_in(s.path() / "dest" / "Lib") == std::vector<std::string>{"x", "y"}));
    } else {
        CHECK((names_in(s.path() / "dest") == std::vector<std::string>{"A.txt", "Lib", "a.txt", "lib"}));
        CHECK_EQ(read_bytes(s.path() / "dest" / "A.txt"), "upper");
    }
    // Either way, a.txt holds the later member's bytes.
    CHECK_EQ(read_bytes(s.path() / "dest" / "a.txt"), "lower");
}

TEST_CASE("an archive member with a name Windows would reinterpret") {
    Scratch s;
    std::string data = archive({{"package/ok.txt", "ok"}, {"package/sub/NUL", "gone?"}});
    auto written = quillet::extract_archive(bytes_of(data), s.at("dest"));
    if (kWindows) {
        // On Windows, extraction stops with the host's invalid-name code; sub exists but stays
        // empty, and ok.txt, extracted earlier, is still checked below.
        REQUIRE(!written);
        std::string message = quillet::archive_error_message(written.error());
        CHECK(message.starts_with("IO error: "));
        CHECK_EQ(os_error_code(message), kHost.invalid_name);
        CHECK(names_in(s.path() / "dest" / "sub").empty());
    } else {
        REQUIRE(written);
        CHECK_EQ(read_bytes(s.path() / "dest" / "sub" / "NUL"), "gone?");
    }
    CHECK_EQ(read_bytes(s.path() / "dest" / "ok.txt"), "ok");
}

TEST_CASE("extraction failures of the host keep the shape of their text") {
    Scratch s;
    write_bytes(s.path() / "file", "");
    // The destination is an existing file, so making the folder fails with the host's exists code.
    auto written = quillet::extract_archive(bytes_of(archive({})), s.at("file"));
    REQUIRE(!written);
    CHECK_EQ(os_error_code(quillet::archive_error_message(written.error())), kHost.exists);
}

TEST_CASE("the lockfile's round trip gives the same bytes on every host") {
    Scratch s;
    std::string path = s.at("skills.lock");
    // 5000 bytes, longer than the new text, so the check below shows that the write replaced the
    // file rather than overwriting its start.
    write_bytes(s.path() / "skills.lock", std::string(5000, 'x'));
    REQUIRE(quillet::write_lockfile(path, kLockfileInput));
    CHECK_EQ(read_bytes(s.path() / "skills.lock"), kLockfileWritten);
    auto read = quillet::read_lockfile(path);
    // A failed read compares "" and fails the check without ending the case.
    CHECK_EQ(std::string(read ? read->text() : ""), kLockfileCompact);
    // What was read back writes the same bytes again.
    REQUIRE(quillet::write_lockfile(path, kLockfileCompact));
    CHECK_EQ(read_bytes(s.path() / "skills.lock"), kLockfileWritten);
    // No temporary or backup file is left beside the lockfile.
    CHECK(names_in(s.path()) == std::vector<std::string>{"skills.lock"});

    auto missing = quillet::read_lockfile(s.at("missing.lock"));
    REQUIRE(!missing);
    // read_lockfile's error is the failure text itself, unlike extraction's, which needs
    // archive_error_message.
    CHECK_EQ(os_error_code(missing.error()), kHost.file_not_found);
}

namespace {

// No check is installed here, so nothing is ever cancelled.
std::string integrity_of(std::span<const std::byte> bytes) { return quillet::compute_integrity(bytes).value(); }

}  // namespace

TEST_CASE("integrity strings from the host's SHA-512") {
    // One byte past 1 MiB, with byte values 0 to 250 repeating.
    std::string big((1 << 20) + 1, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    CHECK_EQ(integrity_of(bytes_of("abc")),
             "sha512-3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==");
    CHECK_EQ(integrity_of({}),
             "sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==");
    CHECK_EQ(integrity_of(bytes_of(big)),
             "sha512-XjVOq2muFsdd86il0qTHJeMxxRY7K5YVbfgVsQSVz3SwzowuOIEdOvpquvE9Ei3xsHkg7EArCSHwFjdtkTLg7w==");
}

TEST_CASE("integrity strings from several threads at once") {
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        // Eight inputs, 1000 to 7839 bytes long, each of one letter; the expected strings come
        // from this thread before any worker starts.
        inputs.push_back(std::string(1000 + 977 * i, static_cast<char>('a' + i)));
        expected.push_back(integrity_of(bytes_of(inputs.back())));
    }
    // One counter per thread, each written only by its own thread and read after join, so no lock
    // is needed.
    std::vector<int> mismatches(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread hashes its input 300 times, and every result that differs from the
            // single-threaded one is counted.
            for (int round = 0; round < 300; ++round)
                mismatches[t] += integrity_of(bytes_of(inputs[t])) != expected[t];
        });
    for (auto& thread : threads) thread.join();
    CHECK((mismatches == std::vector<int>(inputs.size(), 0)));
}
