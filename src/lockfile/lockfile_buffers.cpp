#include "lockfile/lockfile_buffers.hpp"

#include <utility>

#include "platform/thread_exit.hpp"

namespace quillet {
namespace {

// Each thread's buffers, made at its first call and given back when it
// ends; null where the host could not promise that.
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local LockfileBuffers* kept = nullptr;

LockfileBuffers* this_thread_buffers() {
    if (kept) return kept;
    auto made = std::make_unique<LockfileBuffers>();
    if (!platform::release_at_thread_exit([](void* buffers) { delete static_cast<LockfileBuffers*>(buffers); },
                                          made.get()))
        return nullptr;
    kept = made.release();
    return kept;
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

ThreadBuffers::ThreadBuffers() : buffers_(this_thread_buffers()) {
    if (!buffers_ || buffers_->in_use) {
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
