// The fast and the exact lockfile readers on documents that the property
// test (tests/test_lockfile_readers.py) hands over in a file named by
// QUILLET_READER_DOCUMENTS: each a 4-byte little-endian length and the
// bytes. Prints whether the fast reader is built ("fast reader built" or
// "fast reader absent"), then one line a document, "indexed" when the fast
// reader took it whole and "exact" otherwise; a difference in what the two
// give fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "lockfile_readers.hpp"
#include "runner.hpp"

using namespace native_test;

TEST_CASE("the fast and the exact lockfile readers agree on the documents handed over") {
    const char* path = std::getenv("QUILLET_READER_DOCUMENTS");
    if (!path) SKIP("no documents handed over (QUILLET_READER_DOCUMENTS)");
    std::ifstream file(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    REQUIRE(file.good() || file.eof());
    // One set of buffers a route, reused from document to document as a thread reuses its own.
    auto both = std::make_unique<quillet::LockfileBuffers>();
    auto exact = std::make_unique<quillet::LockfileBuffers>();
    auto probe = std::make_unique<quillet::LockfileBuffers>();
#if QUILLET_INDEXED_READER
    std::puts("fast reader built");
#else
    std::puts("fast reader absent");
#endif
    for (std::size_t at = 0; at < all.size();) {
        REQUIRE(all.size() - at >= 4);
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= std::uint32_t{static_cast<unsigned char>(all[at + i])} << (8 * i);
        at += 4;
        REQUIRE(all.size() - at >= length);
        std::string_view bytes(all.data() + at, length);
        at += length;
        CHECK_EQ(lockfile_readers::read_with(bytes, *both, quillet::Readers::Both),
                 lockfile_readers::read_with(bytes, *exact, quillet::Readers::ExactOnly));
        std::puts(lockfile_readers::indexed(bytes, *probe) ? "indexed" : "exact");
    }
}
