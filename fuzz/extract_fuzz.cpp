// Fuzz target: extraction driven as the module drives it, into a scratch
// folder that is emptied after every input. Most inputs are taken as the tar
// stream and compressed here first, so that mutations reach the tar reader
// instead of dying at the gzip checksum; an input whose first byte is 0 is
// handed over as it is, to reach the gzip and DEFLATE layers. After each
// input nothing may exist beside the destination.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include "extract/archive_error.hpp"
#include "extract/extract.hpp"

#include "require.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path root = fs::temp_directory_path() / ("quillet-fuzz-" + std::to_string(::getpid()));
    return root;
}

std::vector<std::byte> gzip_of(std::span<const std::uint8_t> tar) {
    std::vector<std::uint8_t> out(tar.size() + tar.size() / 8 + 1024);
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.gzip_flag = IGZIP_GZIP;
    stream.next_in = const_cast<std::uint8_t*>(tar.data());
    stream.avail_in = static_cast<std::uint32_t>(tar.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<std::uint32_t>(out.size());
    stream.end_of_stream = 1;
    if (isal_deflate_stateless(&stream) != COMP_OK) std::abort();
    out.resize(stream.total_out);
    auto bytes = std::as_bytes(std::span(out));
    return {bytes.begin(), bytes.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::byte> archive;
    if (data[0] == 0) {
        auto raw = std::as_bytes(std::span(data + 1, size - 1));
        archive.assign(raw.begin(), raw.end());
    } else {
        archive = gzip_of({data + 1, size - 1});
    }

    const fs::path dest = scratch() / "box" / "dest";
    auto written = quillet::extract_archive(archive, dest.string());
    if (!written) (void)quillet::archive_error_message(written.error());

    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(scratch() / "box", ignored))
        require(entry.path() == dest);  // nothing lands beside the destination
    fs::remove_all(scratch(), ignored);
    return 0;
}
