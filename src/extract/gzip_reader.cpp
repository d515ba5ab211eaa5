// gzip framing (RFC 1952) around RawInflater.
//
// The archive lies whole in memory, so the inflater reads it in place
// through a fixed window and nothing is copied on the way in. Output goes
// into one buffer large enough that the inflater runs in long stretches;
// the tar reader and the file writer take their bytes straight from it.
#include "extract/gzip_reader.hpp"

#include <algorithm>

#include "extract/limits.hpp"

namespace quillet {
namespace {

constexpr std::size_t kInputWindow = 256 * 1024;
constexpr std::size_t kOutputBuffer = 256 * 1024;
constexpr std::size_t kFixedHeader = 10;
constexpr std::size_t kTrailer = 8;

constexpr std::byte kMagic1{0x1F}, kMagic2{0x8B};
constexpr std::byte kMethodDeflate{8};
constexpr std::uint8_t kFlagHeaderCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
constexpr std::uint8_t kFlagsReserved = 0xE0;

std::uint32_t load_le32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
           std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

}  // namespace

GzipReader::GzipReader(std::span<const std::byte> data) : data_(data), out_(new std::byte[kOutputBuffer]) {
    if (auto header = parse_header(); !header) failure_ = std::move(header.error());
}

std::expected<void, ArchiveError> GzipReader::parse_header() {
    std::size_t pos = 0;
    auto have = [&](std::size_t n) { return data_.size() - pos >= n; };

    // The fixed part is read whole before any of it is judged.
    if (!have(kFixedHeader)) return fail(IoFailure::UnexpectedEof);
    if (data_[0] != kMagic1 || data_[1] != kMagic2 || data_[2] != kMethodDeflate) return fail(IoFailure::InvalidGzipHeader);
    auto flags = std::to_integer<std::uint8_t>(data_[3]);
    if (flags & kFlagsReserved) return fail(IoFailure::InvalidGzipHeader);
    pos = kFixedHeader;

    if (flags & kFlagExtra) {
        if (!have(2)) return fail(IoFailure::UnexpectedEof);
        std::size_t length = std::to_integer<std::size_t>(data_[pos]) | std::to_integer<std::size_t>(data_[pos + 1]) << 8;
        pos += 2;
        if (!have(length)) return fail(IoFailure::UnexpectedEof);
        pos += length;
    }
    // File name, then comment: NUL-terminated, at most kMaxGzipHeaderField
    // bytes before the NUL.
    for (std::uint8_t flag : {kFlagName, kFlagComment}) {
        if (!(flags & flag)) continue;
        std::size_t length = 0;
        for (;;) {
            if (!have(1)) return fail(IoFailure::UnexpectedEof);
            std::byte b = data_[pos++];
            if (b == std::byte{0}) break;
            if (length == limits::kMaxGzipHeaderField) return fail(IoFailure::GzipFieldTooLong);
            ++length;
        }
    }
    if (flags & kFlagHeaderCrc) {
        if (!have(2)) return fail(IoFailure::UnexpectedEof);
        std::uint32_t crc = RawInflater::crc32(0, data_.first(pos));
        std::uint32_t stored = std::to_integer<std::uint32_t>(data_[pos]) | std::to_integer<std::uint32_t>(data_[pos + 1]) << 8;
        if ((crc & 0xFFFF) != stored) return fail(IoFailure::GzipChecksum);
        pos += 2;
    }
    in_pos_ = pos;
    return {};
}

// Decodes into the output buffer until it holds something, the body ends,
// or a failure is met (kept in deferred_ behind the bytes already decoded).
void GzipReader::refill() {
    out_pos_ = out_end_ = 0;
    std::span<std::byte> out(out_.get(), kOutputBuffer);
    while (out_end_ == 0 && !body_done_ && !deferred_) {
        auto window = data_.subspan(in_pos_, std::min(kInputWindow, data_.size() - in_pos_));
        auto step = inflater_.inflate(window, out);
        in_pos_ += step.consumed;
        out_end_ += step.produced;
        total_out_ += step.produced;
        switch (step.status) {
            case RawInflater::Status::Corrupt:
                deferred_ = ArchiveError::io(IoFailure::CorruptDeflate);
                break;
            case RawInflater::Status::End:
                in_pos_ -= std::min(step.read_ahead, in_pos_);
                body_done_ = true;
                break;
            case RawInflater::Status::Working:
                if (step.consumed == 0 && step.produced == 0) {
                    // No progress: the compressed data stops short, or the
                    // decoder is stuck on data it cannot use.
                    deferred_ = ArchiveError::io(window.empty() ? IoFailure::UnexpectedEof : IoFailure::CorruptDeflate);
                }
                break;
        }
    }
}

std::expected<void, ArchiveError> GzipReader::check_trailer() {
    if (data_.size() - in_pos_ < kTrailer) return fail(IoFailure::UnexpectedEof);
    const std::byte* t = data_.data() + in_pos_;
    if (load_le32(t) != inflater_.output_crc() || load_le32(t + 4) != static_cast<std::uint32_t>(total_out_))
        return fail(IoFailure::GzipChecksum);
    // Whatever follows the trailer (another member, garbage) is never read.
    return {};
}

std::expected<std::span<const std::byte>, ArchiveError> GzipReader::read(std::size_t max) {
    if (failure_) return std::unexpected(*failure_);
    if (out_pos_ == out_end_) {
        if (at_end_) return std::span<const std::byte>{};
        if (!body_done_ && !deferred_) refill();
        if (out_pos_ == out_end_) {
            if (deferred_) {
                failure_ = std::move(deferred_);
                return std::unexpected(*failure_);
            }
            // The reader has reached the end of the data: the trailer counts now.
            if (auto trailer = check_trailer(); !trailer) {
                failure_ = std::move(trailer.error());
                return std::unexpected(*failure_);
            }
            at_end_ = true;
            return std::span<const std::byte>{};
        }
    }
    std::size_t n = std::min(max, out_end_ - out_pos_);
    std::span<const std::byte> view(out_.get() + out_pos_, n);
    out_pos_ += n;
    return view;
}

}  // namespace quillet
