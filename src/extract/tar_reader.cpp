// Reading tar members: headers block by block, extension records applied
// to the next member, skipping whatever data the caller left unread.
//
// Members after the end block are never read, and the stream is never
// read past the point the caller needs. Records kept in memory are capped
// (kMaxExtensionRecord), so a hostile size field cannot exhaust memory.
#include "extract/tar_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "extract/limits.hpp"
#include "extract/sparse_map.hpp"
#include "extract/tar_numeric.hpp"
#include "text/utf8.hpp"

namespace quillet {
namespace {

constexpr std::size_t kSkipChunk = 256 * 1024;

constexpr std::pair<tar::Field, IoFailure> kUnusedNumericFields[] = {
    {tar::kMode, IoFailure::ModeField},         {tar::kUid, IoFailure::UidField},
    {tar::kGid, IoFailure::GidField},           {tar::kMtime, IoFailure::MtimeField},
    {tar::kDevMajor, IoFailure::DevMajorField}, {tar::kDevMinor, IoFailure::DevMinorField},
};

// Kinds that other readers always take as extension records, never as
// members of their own.
bool is_extension_kind(char kind) {
    return kind == tar::type::kPaxExtended || kind == tar::type::kPaxGlobal || kind == tar::type::kSolarisExtended ||
           kind == tar::type::kGnuLongName || kind == tar::type::kGnuLongLink;
}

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
            if (pending_.any() || extension_last_) return fail(IoFailure::OrphanExtension);
            return nullptr;
        }
        auto consumed = read_extension();
        if (!consumed) return std::unexpected(consumed.error());
        if (!*consumed) return finish_member();
    }
}

// True when the header just read is an extension record, now read and kept
// for the next member. Extension records only count as such under the
// ustar or GNU magic, and the Solaris "X" never does; other readers take
// them all, so those are refused wherever the two readings could part. A
// record's data length is always its own header's: a pending pax "size" is
// for the member.
std::expected<bool, ArchiveError> TarReader::read_extension() {
    const auto& header = member_.header;
    bool recognized = tar::is_ustar(header) || tar::is_gnu(header);
    char kind = tar::type_flag(header);
    switch (kind) {
        case tar::type::kGnuLongName:
        case tar::type::kGnuLongLink: {
            // Even an empty long name renames the next member for the others.
            if (!recognized) return fail(IoFailure::ExtensionWithoutMagic, std::string(1, kind));
            bool& seen = kind == tar::type::kGnuLongName ? pending_.long_name : pending_.long_link;
            if (seen) return fail(IoFailure::TwoLongNames);
            seen = true;
            // A link target is never used (links are refused): its data is
            // skipped with the rest.
            auto read = kind == tar::type::kGnuLongName ? read_record(long_name_) : check_record_size();
            if (!read) return std::unexpected(read.error());
            return true;
        }
        case tar::type::kPaxExtended: {
            if (!recognized) {
                if (member_.size > 0 || pending_.any())
                    return fail(IoFailure::ExtensionWithoutMagic, std::string(1, kind));
                return false;
            }
            if (pending_.pax) return fail(IoFailure::TwoPaxHeaders);
            if (auto read = read_record(pax_data_); !read) return std::unexpected(read.error());
            auto pax = parse_pax_header(pax_data_, PaxScope::NextMember);
            if (!pax) return std::unexpected(pax.error());
            pending_.pax = *pax;
            return true;
        }
        case tar::type::kSolarisExtended:
            if (member_.size > 0 || pending_.any()) return fail(IoFailure::SolarisExtension);
            return false;
        case tar::type::kPaxGlobal: {
            // Others read a global header between an extension record and
            // its member as the member, or pass it by: one of the two.
            if (pending_.any()) return fail(IoFailure::GlobalInsideExtension);
            if (auto read = read_record(pax_data_); !read) return std::unexpected(read.error());
            if (auto pax = parse_pax_header(pax_data_, PaxScope::Global); !pax) return std::unexpected(pax.error());
            return false;
        }
        default: return false;
    }
}

// The member whose header was just read, with the pending records applied.
std::expected<const Member*, ArchiveError> TarReader::finish_member() {
    const auto& header = member_.header;
    char kind = tar::type_flag(header);
    bool pax_path = pending_.pax && pending_.pax->path;
    if (pending_.long_name && pax_path) return fail(IoFailure::LongNameAndPaxPath);
    member_.name = resolve_name();
    // Outside the ustar format some readers still join the prefix field to
    // the header's name, others never do.
    bool named_by_header = !pending_.long_name && !pax_path;
    if (named_by_header && !tar::is_ustar(header) && tar::has_prefix(header) && !is_extension_kind(kind) &&
        kind != tar::type::kGnuSparse)
        return fail(IoFailure::PrefixWithoutUstar, utf8_lossy(member_.name));
    if (pending_.pax && pending_.pax->size) {
        if (auto set = set_data_length(*pending_.pax->size); !set) return std::unexpected(set.error());
    }
    // Some readers skip such data, others read the next header from it.
    if (member_.size > 0 && tar::holds_no_data(header))
        return fail(IoFailure::DataWithoutRoom, utf8_lossy(member_.name));
    if (kind == tar::type::kGnuSparse) {
        if (auto checked = check_sparse_map(); !checked) return std::unexpected(checked.error());
    }
    // A global header's records have been read whole: none of its data is
    // left for the caller.
    data_left_ = kind == tar::type::kPaxGlobal ? 0 : member_.size;
    extension_last_ = is_extension_kind(kind);
    pending_ = Pending{};
    return &member_;
}

// Reads the next header into member_.header, with its own size field as the
// data length. False at the end of the archive.
std::expected<bool, ArchiveError> TarReader::read_header() {
    if (auto skipped = skip(next_header_ - position_); !skipped) return std::unexpected(skipped.error());
    auto& header = member_.header;
    auto block = read_block(header);
    if (!block) return std::unexpected(block.error());
    if (*block == BlockRead::End || tar::is_zero(header)) return false;

    auto checksum = parse_numeric_field(tar::field(header, tar::kChecksum));
    if (!checksum)
        return fail(IoFailure::ChecksumField, checksum.error(), utf8_lossy(tar::header_name(header, joined_name_)));
    if (*checksum != tar::header_sum(header)) return fail(IoFailure::HeaderChecksum);

    auto size = parse_numeric_field(tar::field(header, tar::kSize));
    if (!size)
        return fail(IoFailure::SizeField, size.error(), utf8_lossy(tar::header_name(header, joined_name_)));
    if (auto set = set_data_length(*size); !set) return std::unexpected(set.error());
    // Fields read by nothing here, but by other readers, which stop at the
    // first header where one is no number as though the archive ended there.
    for (auto [field, failure] : kUnusedNumericFields) {
        if (auto checked = check_unused_numeric_field(tar::field(header, field)); !checked)
            return fail(failure, checked.error(), utf8_lossy(tar::header_name(header, joined_name_)));
    }
    return true;
}

// The data follows the header block, padded with zeros up to the next
// block boundary; the next header comes after it.
std::expected<void, ArchiveError> TarReader::set_data_length(std::uint64_t size) {
    std::uint64_t data_start = position_;
    if (size > UINT64_MAX - 511) return fail(IoFailure::SizeOverflow);
    std::uint64_t padded = (size + 511) & ~std::uint64_t{511};
    if (padded > UINT64_MAX - data_start) return fail(IoFailure::SizeOverflow);
    member_.size = size;
    next_header_ = data_start + padded;
    return {};
}

std::expected<TarReader::BlockRead, ArchiveError> TarReader::read_block(tar::Block& block) {
    std::size_t filled = 0;
    while (filled < tar::kBlockSize) {
        auto bytes = stream_.read(tar::kBlockSize - filled);
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) {
            if (filled == 0) return BlockRead::End;
            return fail(IoFailure::PartialBlock);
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
        if (bytes->empty()) return fail(IoFailure::SkipEof);
        amount -= bytes->size();
        position_ += bytes->size();
    }
    return {};
}

std::expected<void, ArchiveError> TarReader::check_record_size() const {
    if (member_.size > limits::kMaxExtensionRecord) return fail(IoFailure::RecordTooLarge);
    return {};
}

// The data of an extension record, read whole into `into`. A stream that
// stops short leaves the record short; the next header read reports it.
std::expected<void, ArchiveError> TarReader::read_record(std::string& into) {
    if (auto checked = check_record_size(); !checked) return checked;
    into.clear();
    std::uint64_t left = member_.size;
    while (left > 0) {
        auto bytes = stream_.read(static_cast<std::size_t>(left));
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) break;
        into.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        left -= bytes->size();
        position_ += bytes->size();
    }
    return {};
}

// Checks the sparse map in the header and in the extension blocks that
// follow it; the member's data starts after the last extension block.
std::expected<void, ArchiveError> TarReader::check_sparse_map() {
    const auto& header = member_.header;
    if (!tar::is_gnu(header)) return fail(IoFailure::SparseNotGnu);
    SparseMapCheck map(member_.size);
    if (auto added = map.add_entries(tar::field(header, tar::kGnuSparse)); !added) return added;
    // Other readers take any byte but NUL for "extended".
    if (header[tar::kGnuIsExtended] != std::byte{0}) {
        tar::Block extension;
        do {
            auto block = read_block(extension);
            if (!block) return std::unexpected(block.error());
            if (*block == BlockRead::End) return fail(IoFailure::SparseExtensionMissing);
            if (next_header_ > UINT64_MAX - tar::kBlockSize) return fail(IoFailure::SizeOverflow);
            next_header_ += tar::kBlockSize;
            if (auto added = map.add_entries(tar::field(extension, tar::kExtSparse)); !added) return added;
        } while (extension[tar::kExtIsExtended] != std::byte{0});
    }
    return map.finish(tar::field(header, tar::kGnuRealSize), tar::header_name(header, joined_name_));
}

// GNU long name, then pax "path", then the header's own name.
std::string_view TarReader::resolve_name() {
    if (pending_.long_name) {
        std::string_view name = long_name_;
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        return name;
    }
    if (pending_.pax && pending_.pax->path) return *pending_.pax->path;
    return tar::header_name(member_.header, joined_name_);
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
