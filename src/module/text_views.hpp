// The converted form of a list of texts: a view of each item's UTF-8 text.
// A view stays valid while its item lives. Where the list could drop an item
// before the operation is done (Python code runs during a later conversion,
// or the operation runs with the lock released), the item is held: one
// reference each, dropped with the views. Short lists (the usual allow-lists)
// live inline, without any allocation.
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
        for (PyObject* item : held_) Py_DECREF(item);
    }

    void reserve(std::size_t n, bool holding) {
        if (n > kInline) spilled_.reserve(n);
        if (holding) held_.reserve(n);
    }

    void push_back(std::string_view text) {
        if (size_ < kInline) {
            inline_[size_] = text;
        } else {
            if (size_ == kInline) spilled_.assign(inline_.begin(), inline_.end());
            spilled_.push_back(text);
        }
        ++size_;
    }

    // Keeps `item` alive as long as the views (takes a new reference).
    void hold(PyObject* item) {
        held_.push_back(item);
        Py_INCREF(item);
    }

    std::span<const std::string_view> views() const {
        return size_ <= kInline ? std::span<const std::string_view>(inline_.data(), size_)
                                : std::span<const std::string_view>(spilled_);
    }

private:
    static constexpr std::size_t kInline = 8;

    std::size_t size_ = 0;
    std::array<std::string_view, kInline> inline_;
    std::vector<std::string_view> spilled_;
    std::vector<PyObject*> held_;
};

}  // namespace quillet::module
