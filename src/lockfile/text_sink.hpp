// Where rendering writes. The renderer runs twice over a document: once into
// a SizeCount, which only adds up lengths, then into a TextWriter over a
// string of exactly that size. The writing pass thus never checks for room,
// never grows a buffer (no byte is copied twice) and never has the space
// zero-filled first. Both passes run the same code over the same records, so
// they agree on every byte.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quillet {

class SizeCount {
public:
    void put(char) { ++size_; }
    void put(std::string_view text) { size_ += text.size(); }
    void put_repeated(char, std::size_t count) { size_ += count; }

    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

class TextWriter {
public:
    // `out` has room for everything that a SizeCount counted.
    explicit TextWriter(char* out) : cursor_(out) {}

    void put(char c) { *cursor_++ = c; }
    void put(std::string_view text) {
        std::memcpy(cursor_, text.data(), text.size());
        cursor_ += text.size();
    }
    void put_repeated(char c, std::size_t count) {
        std::memset(cursor_, c, count);
        cursor_ += count;
    }

private:
    char* cursor_;
};

}  // namespace quillet
