// The fast way of reading a lockfile: a SIMD JSON parser (simdjson) checks
// the whole text and indexes its tokens, and the records are filled from
// that index.
// It takes only texts that it can read whole to the same records as the
// exact reader (lockfile_parser.hpp) would; every other text, and so every
// failure, is left to the exact reader, which alone decides errors and their
// positions. Built only where simdjson is found (QUILLET_INDEXED_READER).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "lockfile/records.hpp"

namespace quillet {

// Bytes past a text's end that the index may read (and never uses).
inline constexpr std::size_t kIndexPadding = 64;

class IndexedReader {
public:
    IndexedReader();
    ~IndexedReader();

    // Fills `out` from `text` and returns true, or returns false when the
    // text is not one this reader takes whole (then `out` holds nothing of
    // use). `text` has kIndexPadding readable bytes past its end, and the
    // records view this reader's index: both must outlive them.
    bool read(std::string_view text, Lockfile& out);

    // The memory that reading has used (of what the index reserved, the part
    // it wrote), and giving all of it back.
    std::size_t used_bytes() const { return used_bytes_; }
    void release();

private:
    struct Index;  // simdjson's, kept out of this header
    std::unique_ptr<Index> index_;
    std::size_t used_bytes_ = 0;
};

}  // namespace quillet
