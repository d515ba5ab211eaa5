// Memory a thread keeps for itself from one call to the next is given back
// when the thread ends. A thread_local object's destructor would do it on
// POSIX hosts; with mingw-w64's emulated TLS that destructor runs after the
// thread's TLS has been freed (it then reads freed memory), so each host
// runs the releases its own way (thread_exit_posix.cpp, thread_exit_win32.cpp).
#pragma once

namespace quillet::platform {

// Has `release(object)` called when the calling thread ends. False where
// the host cannot (out of memory or of per-thread slots): the caller then
// keeps nothing past its call.
bool release_at_thread_exit(void (*release)(void*), void* object) noexcept;

}  // namespace quillet::platform
