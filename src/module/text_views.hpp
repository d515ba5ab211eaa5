// The converted form of a list of texts: views of each item's UTF-8 text,
// with a reference to every item held for the call, so that nothing the
// caller does to the list afterwards can free a viewed item. Short lists
// (the usual allow-lists) live inline, without any allocation.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quillet::module {

class TextViews {
public:
    TextViews() = default;
    TextViews(const TextViews&) = delete;
    TextViews& operator=(const TextViews&) = delete;
    ~TextViews() {
        for (PyObject* item : items()) Py_DECREF(item);
    }

    void reserve(std::size_t n) {
        if (n > kInline) {
            spilled_views_.reserve(n);
            spilled_items_.reserve(n);
        }
    }

    // Holds `item` and records its text.
    void push_back(PyObject* item, std::string_view text) {
        if (size_ == kInline) {
            spilled_views_.assign(inline_views_.begin(), inline_views_.end());
            spilled_items_.assign(inline_items_.begin(), inline_items_.end());
        }
        Py_INCREF(item);
        if (size_ < kInline) {
            inline_views_[size_] = text;
            inline_items_[size_] = item;
        } else {
            spilled_views_.push_back(text);
            spilled_items_.push_back(item);
        }
        ++size_;
    }

    std::span<const std::string_view> views() const {
        return size_ <= kInline ? std::span<const std::string_view>(inline_views_.data(), size_)
                                : std::span<const std::string_view>(spilled_views_);
    }

private:
    static constexpr std::size_t kInline = 8;

    std::span<PyObject* const> items() const {
        return size_ <= kInline ? std::span<PyObject* const>(inline_items_.data(), size_)
                                : std::span<PyObject* const>(spilled_items_);
    }

    std::size_t size_ = 0;
    std::array<std::string_view, kInline> inline_views_;
    std::array<PyObject*, kInline> inline_items_;
    std::vector<std::string_view> spilled_views_;
    std::vector<PyObject*> spilled_items_;
};

}  // namespace quillet::module
