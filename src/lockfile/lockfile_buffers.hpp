// What one thread keeps from one lockfile call to its next: the file's
// bytes, the records read from them, the rendered text and the index of the
// fast reader. A call that found them big enough allocates nothing large,
// and so never maps or faults in memory that the call before had just given
// back. They are bounded: a call after which they hold more than
// kKeptBufferBytes gives them back at its end, so a thread that read one huge
// lockfile does not keep its memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "lockfile/records.hpp"
#include "text/lent_text.hpp"
#if QUILLET_INDEXED_READER
#include "lockfile/indexed_reader.hpp"
#endif

namespace quillet {

inline constexpr std::size_t kKeptBufferBytes = std::size_t{64} << 20;

struct LockfileBuffers {
    std::string file;
    Lockfile lockfile;
    std::string output;
#if QUILLET_INDEXED_READER
    IndexedReader index;
#endif
    bool in_use = false;  // a call on this thread is using them

    // The memory they hold (of the index, the part it wrote).
    std::size_t held_bytes() const;
    void release();
};

// This thread's buffers for the length of one call. A call made while they
// are in use (from a signal handler that runs inside another call on this
// thread) gets buffers of its own, which go with it.
class ThreadBuffers {
public:
    ThreadBuffers();
    ~ThreadBuffers();
    ThreadBuffers(const ThreadBuffers&) = delete;
    ThreadBuffers& operator=(const ThreadBuffers&) = delete;

    LockfileBuffers& operator*() const { return *buffers_; }
    LockfileBuffers* operator->() const { return buffers_; }

    // The output for the caller: lent while the buffers stay, given when
    // they are about to go.
    LentText hand_over_output();

private:
    std::unique_ptr<LockfileBuffers> own_;  // a nested call's, or where the thread keeps none
    LockfileBuffers* buffers_;
};

}  // namespace quillet
