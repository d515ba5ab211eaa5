// Inline-or-heap storage of a tag's text (see tag_text.hpp).
#include "version/tag_text.hpp"

#include <cstring>
#include <utility>

namespace quillet {

TagText::TagText(std::string_view text) : size_(text.size()) {
    if (text.empty()) return;  // an empty view may have no data to copy from
    if (is_inline()) {
        std::memcpy(inline_, text.data(), text.size());
    } else {
        heap_ = new char[text.size()];
        std::memcpy(heap_, text.data(), text.size());
    }
}

// Zeroing the source's size leaves it empty and inline, so its destructor frees nothing once its
// heap buffer has been taken.
TagText::TagText(TagText&& other) noexcept : size_(other.size_) {
    if (is_inline()) {
        std::memcpy(inline_, other.inline_, size_);
    } else {
        heap_ = std::exchange(other.heap_, nullptr);
    }
    other.size_ = 0;
}

// The copy is made before anything is released, so a failing allocation leaves this tag as it was.
TagText& TagText::operator=(const TagText& other) {
    if (this != &other) *this = TagText(other.view());
    return *this;
}

TagText& TagText::operator=(TagText&& other) noexcept {
    if (this == &other) return *this;
    release();
    size_ = other.size_;
    if (is_inline()) {
        std::memcpy(inline_, other.inline_, size_);
    } else {
        heap_ = std::exchange(other.heap_, nullptr);
    }
    other.size_ = 0;
    return *this;
}

// Only a tag over 24 bytes owns a buffer; zeroing the size makes any later release a no-op.
void TagText::release() noexcept {
    if (!is_inline()) delete[] heap_;
    size_ = 0;
}

}  // namespace quillet
