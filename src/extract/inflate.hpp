// Raw DEFLATE decoding behind one small class. The gzip framing around it is
// ours (gzip_reader); only this file and inflate.cpp know which library
// decodes, so swapping the library means rewriting inflate.cpp alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillet {

class RawInflater {
public:
    enum class Status {
        Working,  // more input or output room needed
        End,      // the final block is decoded
        Corrupt,  // not a valid DEFLATE stream
    };
    struct Step {
        std::size_t consumed;
        std::size_t produced;
        Status status;
        // At End: how many of the bytes consumed so far (in this call or an
        // earlier one) lie after the DEFLATE data and were only read ahead.
        std::size_t read_ahead = 0;
    };

    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Decodes from `in` into `out` as far as both allow. Bytes not consumed
    // must be offered again, followed by the rest of the stream.
    Step inflate(std::span<const std::byte> in, std::span<std::byte> out);

    // The gzip CRC-32 of everything produced so far.
    std::uint32_t output_crc() const { return crc_; }

    // The gzip CRC-32 of `bytes`, continuing from `crc` (0 to start).
    static std::uint32_t crc32(std::uint32_t crc, std::span<const std::byte> bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint32_t crc_ = 0;
};

}  // namespace quillet
