// Where rendering writes. The renderer runs twice over a document: once into
// a SizeBound, which only adds up lengths, then into a TextWriter over a
// string of that size. The writing pass thus never checks for room, never
// grows a buffer (no byte is copied twice) and never has the space
// zero-filled first. Both passes run the same code over the same records,
// so the bound holds: it is the exact size but for numbers, which it counts
// at their longest instead of formatting them twice.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "lockfile/format_double.hpp"

namespace quillet {

class SizeBound {
public:
    void put(char) { ++size_; }
    void put(std::string_view text) { size_ += text.size(); }
    void put_repeated(char, std::size_t count) { size_ += count; }
    void put_double(double) { size_ += kDoubleTextMax; }

    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

class TextWriter {
public:
    // `out` has room for everything that a SizeBound measured.
    explicit TextWriter(char* out) : cursor_(out) {}

    void put(char c) { *cursor_++ = c; }
    void put(std::string_view text) {
        if (text.empty()) return;  // an empty view may have no address to copy from
        std::memcpy(cursor_, text.data(), text.size());
        cursor_ += text.size();
    }
    void put_repeated(char c, std::size_t count) {
        std::memset(cursor_, c, count);
        cursor_ += count;
    }
    void put_double(double value) { cursor_ += write_double(cursor_, value); }

    // The number of bytes written since `start`.
    std::size_t written(const char* start) const { return static_cast<std::size_t>(cursor_ - start); }

private:
    char* cursor_;
};

}  // namespace quillet
