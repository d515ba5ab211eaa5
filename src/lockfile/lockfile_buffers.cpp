#include "lockfile/lockfile_buffers.hpp"

#include <utility>

namespace quillet {
namespace {

// Each thread's buffers live on the heap behind a pointer in the thread's
// static TLS, which is part of the thread itself: where a module's own
// (dynamic) TLS is allocated and freed by the loader, a thread that reuses
// the freed memory would look to ThreadSanitizer as if it raced with the
// ended thread's destructors.
struct ThreadSlot {
    LockfileBuffers* buffers = nullptr;
    ~ThreadSlot() { delete buffers; }
};

#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local ThreadSlot slot;

LockfileBuffers& this_thread_buffers() {
    if (!slot.buffers) slot.buffers = new LockfileBuffers();
    return *slot.buffers;
}

}  // namespace

std::size_t LockfileBuffers::held_bytes() const {
    std::size_t held = file.capacity() + lockfile.capacity() + output.capacity();
#if QUILLET_INDEXED_READER
    held += index.used_bytes();
#endif
    return held;
}

// Emptied strings keep their memory (assigning an empty one too) until they shrink.
void LockfileBuffers::release() {
    file.clear();
    file.shrink_to_fit();
    lockfile.release();
    output.clear();
    output.shrink_to_fit();
#if QUILLET_INDEXED_READER
    index.release();
#endif
}

ThreadBuffers::ThreadBuffers() : buffers_(&this_thread_buffers()) {
    if (buffers_->in_use) {
        own_ = std::make_unique<LockfileBuffers>();
        buffers_ = own_.get();
    }
    buffers_->in_use = true;
}

ThreadBuffers::~ThreadBuffers() {
    if (own_) return;
    if (buffers_->held_bytes() > kKeptBufferBytes) buffers_->release();
    buffers_->in_use = false;
}

LentText ThreadBuffers::hand_over_output() {
    if (!own_ && buffers_->held_bytes() <= kKeptBufferBytes) return LentText::lent(buffers_->output);
    return LentText::given(std::exchange(buffers_->output, {}));
}

}  // namespace quillet
