// The converted form of a list of texts: a view of each item's UTF-8 text.
// A view stays valid while its item lives. Where the list could drop an item
// before the operation is done, the view is kept valid another way: where
// Python code runs during a later conversion, the item is held (one
// reference, dropped with the views); where the operation may run with the
// lock released, a long list's short texts are copied into blocks that the
// views keep (a sequential write while the item is at hand, where a
// reference costs a write to the item and another when it is dropped) and
// its longer items held, and a shorter list's items are held once the call
// does release the lock. Short lists (the usual allow-lists) live inline,
// without any allocation; nothing is zeroed before it is written, since a
// conversion touches each item once and that is its cost.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quillet::module {

// A growable array of trivially copyable values, written in place, with
// room for `Inline` of them inside.
template <typename T, std::size_t Inline>
class SmallBuffer {
public:
    SmallBuffer() = default;
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;
    ~SmallBuffer() {
        if (data_ != inline_data()) std::allocator<T>{}.deallocate(data_, capacity_);
    }

    // Room for `n` values in all; returns where the next one goes.
    T* reserve(std::size_t n) {
        if (n > capacity_) {
            T* grown = std::allocator<T>{}.allocate(n);
            std::uninitialized_copy_n(data_, size_, grown);
            if (data_ != inline_data()) std::allocator<T>{}.deallocate(data_, capacity_);
            data_ = grown;
            capacity_ = n;
        }
        return data_ + size_;
    }
    void push_back(T value) {
        if (size_ == capacity_) reserve(capacity_ * 2);
        std::construct_at(data_ + size_++, value);
    }
    // The first `n` values after the current ones were written through reserve().
    void grow_by(std::size_t n) { size_ += n; }

    std::span<const T> span() const { return {data_, size_}; }

private:
    T* inline_data() { return reinterpret_cast<T*>(inline_); }

    alignas(T) std::byte inline_[sizeof(T) * Inline];
    T* data_ = inline_data();
    std::size_t size_ = 0;
    std::size_t capacity_ = Inline;
};

// Texts copied out of their items, in blocks that never move.
class TextCopies {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    // A new block of kBlockSize bytes, kept until the copies go.
    char* new_block() { return blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlockSize)).get(); }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
};

class TextViews {
public:
    TextViews() = default;
    TextViews(const TextViews&) = delete;
    TextViews& operator=(const TextViews&) = delete;
    ~TextViews() {
        for (PyObject* item : held_.span()) Py_DECREF(item);
    }

    SmallBuffer<std::string_view, 8>& views() { return views_; }
    // Items whose references this takes over.
    SmallBuffer<PyObject*, 8>& held() { return held_; }
    TextCopies& copies() { return copies_; }
    // The exact list whose items were viewed without references, if any.
    PyObject* borrowed_from() const { return borrowed_from_; }
    void borrow_from(PyObject* list) { borrowed_from_ = list; }

    std::span<const std::string_view> span() const { return views_.span(); }

private:
    SmallBuffer<std::string_view, 8> views_;
    SmallBuffer<PyObject*, 8> held_;
    TextCopies copies_;
    PyObject* borrowed_from_ = nullptr;
};

}  // namespace quillet::module
