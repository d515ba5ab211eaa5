// The extraction pass: one streaming read of the archive, each member
// checked (count, name encoding, link kind, absolute name, "..") before
// anything is created for it, then written, created or passed over.
//
// File data goes from the decoder's buffer straight to the file, with no
// copy in between; the only per-member memory is the member's name.
#include "extract/extract.hpp"

#include <charconv>

#include "extract/gzip_reader.hpp"
#include "extract/limits.hpp"
#include "extract/member_name.hpp"
#include "extract/output_tree.hpp"
#include "extract/tar_reader.hpp"
#include "text/utf8.hpp"
#include "platform/fs.hpp"

namespace quillet {
namespace {

constexpr std::size_t kCopyChunk = 256 * 1024;

std::unexpected<ArchiveError> io(std::string text) { return std::unexpected(ArchiveError::io(std::move(text))); }

std::string member_limit_text() {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, limits::kMaxMembers).ptr;
    return "tarball exceeds " + std::string(digits, end) + " entry limit";
}

std::expected<void, ArchiveError> write_file(TarReader& reader, std::string_view path) {
    auto file = platform::OutputFile::create(path);
    if (!file) return io(std::move(file.error()));
    for (;;) {
        auto bytes = reader.read_data(kCopyChunk);
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) break;
        if (auto written = file->write_all(*bytes); !written) return io(std::move(written.error()));
    }
    if (auto closed = file->close(); !closed) return io(std::move(closed.error()));
    return {};
}

}  // namespace

std::expected<std::vector<std::string>, ArchiveError> extract_archive(std::span<const std::byte> data,
                                                                      std::string_view dest) {
    // An oversized archive costs nothing but this comparison.
    if (data.size() > limits::kMaxCompressedSize) return io("compressed tarball exceeds 100MB limit");
    if (auto made = platform::create_directories(dest); !made) return io(std::move(made.error()));

    GzipReader gzip(data);
    TarReader reader(gzip);
    OutputTree tree(dest);
    std::vector<std::string> written;
    std::uint64_t members = 0;
    std::uint64_t total = 0;

    for (;;) {
        auto next = reader.next();
        if (next && *next == nullptr) break;
        // The count comes first: past the limit, even a reader failure is
        // reported as the limit.
        if (members >= limits::kMaxMembers) return io(member_limit_text());
        if (!next) return std::unexpected(next.error());
        const Member& member = **next;

        if (!is_valid_utf8(member.name)) return io("only Unicode paths are supported on Windows: " + utf8_lossy(member.name));
        char kind = member.kind();
        if (kind == '1' || kind == '2') return std::unexpected(ArchiveError::link_entry(member.name));
        if (is_absolute_member_name(member.name)) return std::unexpected(ArchiveError::absolute_path(member.name));
        std::string normalized = normalize_separators(member.name);
        if (has_parent_component(normalized)) return std::unexpected(ArchiveError::path_traversal(member.name));
        ++members;

        // The package's top-level directory is dropped; members with
        // nothing below it are passed over.
        auto remainder = shorten_member_name(normalized);
        if (!remainder) continue;

        if (kind == '5') {
            if (auto made = tree.create_directory(*remainder); !made) return io(std::move(made.error()));
        } else if (kind == '0' || kind == '\0') {
            if (member.size > limits::kMaxFileSize) return io("file " + std::string(*remainder) + " exceeds 50MB limit");
            total = member.size > UINT64_MAX - total ? UINT64_MAX : total + member.size;
            if (total > limits::kMaxTotalSize) return io("total extracted size exceeds 500MB limit");
            auto path = tree.prepare_file(*remainder);
            if (!path) return io(std::move(path.error()));
            if (auto done = write_file(reader, *path); !done) return std::unexpected(done.error());
            written.emplace_back(*remainder);
        }
        // Every other kind is passed over; the reader skips its data.
    }
    return written;
}

}  // namespace quillet
