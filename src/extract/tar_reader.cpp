// Reading tar members: headers block by block, extension records applied
// to the next member, skipping whatever data the caller left unread.
//
// Members after the end block are never read, and the stream is never
// read past the point the caller needs. Records kept in memory are capped
// (kMaxExtensionRecord), so a hostile size field cannot exhaust memory.
#include "extract/tar_reader.hpp"

#include <algorithm>
#include <cstring>

#include "extract/limits.hpp"
#include "extract/sparse_map.hpp"
#include "extract/tar_numeric.hpp"
#include "text/utf8.hpp"

namespace quillet {
namespace {

constexpr std::size_t kSkipChunk = 256 * 1024;

ArchiveError io(std::string text) { return ArchiveError::io(std::move(text)); }

}  // namespace

std::expected<const Member*, ArchiveError> TarReader::next() {
    if (failure_) return std::unexpected(*failure_);
    if (ended_) return nullptr;
    auto member = read_member();
    if (!member) failure_ = member.error();
    return member;
}

std::expected<const Member*, ArchiveError> TarReader::read_member() {
    pending_ = Pending{};
    for (;;) {
        auto found = read_header();
        if (!found) return std::unexpected(found.error());
        if (!*found) {
            ended_ = true;
            if (pending_.any())
                return std::unexpected(io("members found describing a future member but no future member found"));
            return nullptr;
        }
        const auto& header = member_.header;
        // Extension records only count as such under the ustar or GNU magic;
        // otherwise they are members of their own.
        bool recognized = tar::is_ustar(header) || tar::is_gnu(header);
        char kind = tar::type_flag(header);
        if (recognized && (kind == 'L' || kind == 'K')) {
            bool seen = kind == 'L' ? pending_.long_name.has_value() : pending_.long_link;
            if (seen) return std::unexpected(io("two long name entries describing the same member"));
            auto record = read_record();
            if (!record) return std::unexpected(record.error());
            // A link target is never used (links are refused), so only its
            // presence is kept.
            if (kind == 'L') pending_.long_name = std::move(*record);
            else pending_.long_link = true;
            continue;
        }
        if (recognized && kind == 'x') {
            if (pending_.pax) return std::unexpected(io("two pax extensions entries describing the same member"));
            auto record = read_record();
            if (!record) return std::unexpected(record.error());
            pending_.pax = std::move(*record);
            continue;
        }
        member_.name = resolve_name();
        if (kind == 'S') {
            if (auto checked = check_sparse_map(); !checked) return std::unexpected(checked.error());
        }
        data_left_ = member_.size;
        pending_ = Pending{};
        return &member_;
    }
}

// Reads the next header into member_.header and sets member_.size and
// next_header_. False at the end of the archive.
std::expected<bool, ArchiveError> TarReader::read_header() {
    if (auto skipped = skip(next_header_ - position_); !skipped) return std::unexpected(skipped.error());
    auto& header = member_.header;
    auto block = read_block(header);
    if (!block) return std::unexpected(block.error());
    if (*block == BlockRead::End || tar::is_zero(header)) return false;

    std::uint64_t sum = tar::header_sum(header);
    auto checksum = parse_numeric_field(tar::field(header, tar::kChecksum));
    if (!checksum) return std::unexpected(io(checksum.error() + " when getting cksum for " + utf8_lossy(tar::header_name(header))));
    if (*checksum != sum) return std::unexpected(io("archive header checksum mismatch"));

    auto size = parse_numeric_field(tar::field(header, tar::kSize));
    if (!size) return std::unexpected(io(size.error() + " when getting size for " + utf8_lossy(tar::header_name(header))));
    member_.size = *size;
    // A pending pax "size" record applies to each header read while it waits.
    if (pending_.pax) {
        if (auto pax = pax_size(*pending_.pax)) member_.size = *pax;
    }
    // The data is padded with zeros up to the next block boundary.
    if (member_.size > UINT64_MAX - 511) return std::unexpected(io("size overflow"));
    std::uint64_t padded = (member_.size + 511) & ~std::uint64_t{511};
    if (padded > UINT64_MAX - position_) return std::unexpected(io("size overflow"));
    next_header_ = position_ + padded;
    return true;
}

std::expected<TarReader::BlockRead, ArchiveError> TarReader::read_block(tar::Block& block) {
    std::size_t filled = 0;
    while (filled < tar::kBlockSize) {
        auto bytes = stream_.read(tar::kBlockSize - filled);
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) {
            if (filled == 0) return BlockRead::End;
            return std::unexpected(io("failed to read entire block"));
        }
        std::memcpy(block.data() + filled, bytes->data(), bytes->size());
        filled += bytes->size();
        position_ += bytes->size();
    }
    return BlockRead::Full;
}

std::expected<void, ArchiveError> TarReader::skip(std::uint64_t amount) {
    while (amount > 0) {
        auto bytes = stream_.read(static_cast<std::size_t>(std::min<std::uint64_t>(amount, kSkipChunk)));
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) return std::unexpected(io("unexpected EOF during skip"));
        amount -= bytes->size();
        position_ += bytes->size();
    }
    return {};
}

// The data of an extension record, read whole. A stream that stops short
// leaves the record short; the next header read reports it.
std::expected<std::string, ArchiveError> TarReader::read_record() {
    if (member_.size > limits::kMaxExtensionRecord) return std::unexpected(io("extension record exceeds 1MB limit"));
    std::string record;
    record.reserve(static_cast<std::size_t>(member_.size));
    std::uint64_t left = member_.size;
    while (left > 0) {
        auto bytes = stream_.read(static_cast<std::size_t>(left));
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) break;
        record.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        left -= bytes->size();
        position_ += bytes->size();
    }
    return record;
}

// Checks the sparse map in the header and in the extension blocks that
// follow it; the member's data starts after the last extension block.
std::expected<void, ArchiveError> TarReader::check_sparse_map() {
    const auto& header = member_.header;
    if (!tar::is_gnu(header)) return std::unexpected(io("sparse entry type listed but not GNU header"));
    SparseMapCheck map(member_.size);
    auto entries = tar::field(header, tar::kGnuSparse);
    for (std::size_t i = 0; i < entries.size(); i += tar::kSparseEntrySize) {
        if (auto added = map.add(entries.subspan(i, tar::kSparseEntrySize)); !added) return added;
    }
    if (header[tar::kGnuIsExtended] == std::byte{1}) {
        tar::Block extension;
        do {
            auto block = read_block(extension);
            if (!block) return std::unexpected(block.error());
            if (*block == BlockRead::End) return std::unexpected(io("failed to read extension"));
            if (next_header_ > UINT64_MAX - tar::kBlockSize) return std::unexpected(io("size overflow"));
            next_header_ += tar::kBlockSize;
            auto ext_entries = tar::field(extension, tar::kExtSparse);
            for (std::size_t i = 0; i < ext_entries.size(); i += tar::kSparseEntrySize) {
                if (auto added = map.add(ext_entries.subspan(i, tar::kSparseEntrySize)); !added) return added;
            }
        } while (extension[tar::kExtIsExtended] == std::byte{1});
    }
    return map.finish(tar::field(header, tar::kGnuRealSize), tar::header_name(header));
}

// GNU long name, then pax "path", then the header's own name.
std::string TarReader::resolve_name() const {
    if (pending_.long_name) {
        std::string_view name = *pending_.long_name;
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        return std::string(name);
    }
    if (pending_.pax) {
        if (auto path = pax_path(*pending_.pax)) return std::string(*path);
    }
    return tar::header_name(member_.header);
}

std::expected<std::span<const std::byte>, ArchiveError> TarReader::read_data(std::size_t max) {
    if (data_left_ == 0) return std::span<const std::byte>{};
    auto bytes = stream_.read(static_cast<std::size_t>(std::min<std::uint64_t>(max, data_left_)));
    if (!bytes) return bytes;
    data_left_ -= bytes->size();
    position_ += bytes->size();
    if (bytes->empty()) data_left_ = 0;
    return bytes;
}

}  // namespace quillet
