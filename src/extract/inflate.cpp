// RawInflater over ISA-L's streaming inflate in raw mode: no wrapper is
// parsed by the library, and the CRC-32 of the output is taken with ISA-L's
// folded CRC routine right after each call, while the bytes are in cache.
#include "extract/inflate.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace quillet {

struct RawInflater::State {
    inflate_state isal;
};

RawInflater::RawInflater() : state_(std::make_unique<State>()) {
    isal_inflate_init(&state_->isal);
    state_->isal.crc_flag = ISAL_DEFLATE;  // raw: the gzip framing is ours
    state_->isal.hist_bits = 0;            // the full 32 KiB window
}

RawInflater::~RawInflater() = default;

RawInflater::Step RawInflater::inflate(std::span<const std::byte> in, std::span<std::byte> out) {
    constexpr std::size_t kMaxCall = std::numeric_limits<std::uint32_t>::max();
    inflate_state& s = state_->isal;
    std::size_t in_size = std::min(in.size(), kMaxCall);
    std::size_t out_size = std::min(out.size(), kMaxCall);
    s.next_in = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(in.data()));
    s.avail_in = static_cast<std::uint32_t>(in_size);
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s.avail_out = static_cast<std::uint32_t>(out_size);

    int result = isal_inflate(&s);

    Step step{in_size - s.avail_in, out_size - s.avail_out, Status::Working};
    if (step.produced > 0) crc_ = crc32(crc_, out.first(step.produced));
    if (result < 0) {
        step.status = Status::Corrupt;
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
        // Whole bytes still held in the bit buffer belong to what follows
        // the stream (the gzip trailer), so they are handed back.
        step.read_ahead = s.read_in_length > 0 ? static_cast<std::size_t>(s.read_in_length) / 8 : 0;
        step.status = Status::End;
    }
    return step;
}

std::uint32_t RawInflater::crc32(std::uint32_t crc, std::span<const std::byte> bytes) {
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace quillet
