// A value looked up once per process and kept for its life, published
// without a lock of ours, so that a fork while another thread looks it up
// leaves no guard of ours taken in the child. Of two threads that race, the
// first to publish wins and the other releases its own copy.
#pragma once

#include <atomic>

namespace quillet::platform {

template <typename T>
class PublishedOnce {
public:
    // The published value, or `look_up()`'s (null when it fails, and then
    // tried again by the next caller).
    template <typename LookUp, typename Release>
    T* get(LookUp look_up, Release release) {
        T* value = value_.load(std::memory_order_acquire);
        if (value) return value;
        value = look_up();
        if (!value) return nullptr;
        T* published = nullptr;
        if (value_.compare_exchange_strong(published, value, std::memory_order_acq_rel)) return value;
        release(value);
        return published;
    }

private:
    std::atomic<T*> value_{nullptr};
};

}  // namespace quillet::platform
