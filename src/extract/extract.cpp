// The extraction pass: one streaming read of the archive, each member
// checked (count, name encoding, link kind, absolute name, "..") before
// anything is created for it, then written, created or passed over.
//
// File data goes from the decoder's buffer straight to the file, with no
// copy in between; the only per-member memory is the member's name.
#include "extract/extract.hpp"

#include "extract/gzip_reader.hpp"
#include "extract/limits.hpp"
#include "extract/member_name.hpp"
#include "extract/output_tree.hpp"
#include "extract/tar_header.hpp"
#include "extract/tar_reader.hpp"
#include "platform/cancellation.hpp"
#include "platform/fs.hpp"
#include "text/utf8.hpp"

namespace quillet {
namespace {

constexpr std::size_t kCopyChunk = 256 * 1024;

std::expected<void, ArchiveError> write_file(TarReader& reader, platform::OutputFile& file) {
    for (;;) {
        auto bytes = reader.read_data(kCopyChunk);
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) break;
        if (auto written = file.write_all(*bytes); !written) return fail(IoFailure::Host, written.error().text());
    }
    if (auto closed = file.close(); !closed) return fail(IoFailure::Host, closed.error().text());
    return {};
}

// What every member passes before anything is done with it, whatever its
// kind, in this order: name encoding, link kind, absolute name, "..". The
// name with "/" for every separator is left in `normalized`.
std::expected<void, ArchiveError> check_member(const Member& member, std::string& normalized) {
    if (!is_valid_utf8(member.name)) return fail(IoFailure::NonUnicodeName, utf8_lossy(member.name));
    char kind = member.kind();
    if (kind == tar::type::kHardLink || kind == tar::type::kSymbolicLink)
        return std::unexpected(ArchiveError::link_entry(std::string(member.name)));
    if (is_absolute_member_name(member.name)) return std::unexpected(ArchiveError::absolute_path(std::string(member.name)));
    normalize_separators(member.name, normalized);
    if (has_parent_component(normalized)) return std::unexpected(ArchiveError::path_traversal(std::string(member.name)));
    return {};
}

}  // namespace

std::expected<PackedTexts, ArchiveError> extract_archive(std::span<const std::byte> data, std::string_view dest) {
    // An oversized archive costs nothing but this comparison.
    if (data.size() > limits::kMaxCompressedSize) return fail(IoFailure::CompressedTooLarge);
    auto root = platform::Directory::open_destination(dest);
    if (!root) return fail(IoFailure::Host, root.error().text());

    GzipReader gzip(data);
    TarReader reader(gzip);
    OutputTree tree(std::move(*root));
    PackedTexts written;
    std::string normalized;
    std::uint64_t members = 0;
    std::uint64_t total = 0;
    // Each member, with the folders and file made for it, is a step of long
    // work; so is each inflate call behind its data (in the gzip reader).
    platform::LongWork long_work;

    for (;;) {
        if (long_work.cancelled_after_step()) return fail(IoFailure::Cancelled);
        auto next = reader.next();
        if (next && *next == nullptr) break;
        // The count comes first: past the limit, even a reader failure is
        // reported as the limit.
        if (members >= limits::kMaxMembers) return fail(IoFailure::TooManyMembers);
        if (!next) return std::unexpected(next.error());
        const Member& member = **next;

        if (auto checked = check_member(member, normalized); !checked) return std::unexpected(checked.error());
        ++members;

        // The package's top-level directory is dropped; members with
        // nothing below it are passed over.
        auto remainder = shorten_member_name(normalized);
        if (!remainder) continue;

        char kind = member.kind();
        if (kind == tar::type::kDirectory) {
            if (auto made = tree.create_directory(*remainder); !made) return std::unexpected(made.error());
        } else if (kind == tar::type::kRegular || kind == tar::type::kRegularOld) {
            if (member.size > limits::kMaxFileSize) return fail(IoFailure::FileTooLarge, std::string(*remainder));
            total = member.size > UINT64_MAX - total ? UINT64_MAX : total + member.size;
            if (total > limits::kMaxTotalSize) return fail(IoFailure::TotalTooLarge);
            auto file = tree.create_file(*remainder);
            if (!file) return std::unexpected(file.error());
            if (auto done = write_file(reader, *file); !done) return std::unexpected(done.error());
            written.push_back(*remainder);
        }
        // Every other kind is passed over; the reader skips its data.
    }
    return written;
}

}  // namespace quillet
