// A growable output buffer for rendering. std::string::append does not
// inline, and rendering is a stream of short pieces; this writes through a
// cursor and grows the string only when the cursor reaches its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace quillet {

class TextBuffer {
public:
    explicit TextBuffer(std::size_t capacity) { grow(std::max<std::size_t>(capacity, 256)); }

    void put(char c) {
        if (cursor_ == end_) grow(1);
        *cursor_++ = c;
    }
    void put(std::string_view text) {
        if (static_cast<std::size_t>(end_ - cursor_) < text.size()) grow(text.size());
        std::memcpy(cursor_, text.data(), text.size());
        cursor_ += text.size();
    }
    void put_repeated(char c, std::size_t count) {
        if (static_cast<std::size_t>(end_ - cursor_) < count) grow(count);
        std::memset(cursor_, c, count);
        cursor_ += count;
    }

    // The text written, handed over; the buffer is empty afterwards.
    std::string take() {
        text_.resize(static_cast<std::size_t>(cursor_ - text_.data()));
        cursor_ = end_ = nullptr;
        return std::move(text_);
    }

private:
    void grow(std::size_t needed) {
        std::size_t used = cursor_ ? static_cast<std::size_t>(cursor_ - text_.data()) : 0;
        text_.resize(std::max(text_.size() * 2, used + needed));
        cursor_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::string text_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace quillet
