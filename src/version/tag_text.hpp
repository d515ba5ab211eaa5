// The storage of one pre-release or build tag: its exact text, kept inline
// when short. Published tags are mostly a few characters ("rc.1", "beta.11",
// "canary.45"), so an owned version costs no allocation for them; a longer
// tag moves to the heap with no limit on its length.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet {

class TagText {
public:
    // Tags of up to this many bytes live inside the object.
    static constexpr std::size_t kInlineCapacity = 24;

    TagText() noexcept : inline_{} {}
    explicit TagText(std::string_view text);
    TagText(const TagText& other) : TagText(other.view()) {}
    TagText(TagText&& other) noexcept;
    TagText& operator=(const TagText& other);
    TagText& operator=(TagText&& other) noexcept;
    ~TagText() { release(); }

    std::string_view view() const noexcept { return {data(), size_}; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool is_inline() const noexcept { return size_ <= kInlineCapacity; }

private:
    const char* data() const noexcept { return is_inline() ? inline_ : heap_; }
    void release() noexcept;

    std::size_t size_ = 0;
    union {
        char inline_[kInlineCapacity];
        char* heap_;
    };
};

}  // namespace quillet
