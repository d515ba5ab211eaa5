// Reading lockfile bytes through both readers (the fast one first, where it
// is built) and through the exact reader alone: the two must give the same
// compact text, or the same failure text. Shared by the native test that
// the property test drives and by the fuzz target.
#pragma once

#include <string>
#include <string_view>

#include "lockfile/lockfile_files.hpp"

namespace lockfile_readers {

// "=" and the compact text, or "!" and the failure text.
inline std::string read_with(std::string_view bytes, quillet::LockfileBuffers& buffers, quillet::Readers readers) {
    std::string padded;
    padded.reserve(bytes.size() + quillet::kTextPadding);
    padded.assign(bytes);
    auto read = quillet::read_compact(padded, buffers, readers);
    return read ? "=" + buffers.output : "!" + read.error();
}

// Whether the fast reader takes `bytes` whole (never, where it is not built).
inline bool indexed(std::string_view bytes, quillet::LockfileBuffers& buffers) {
#if QUILLET_INDEXED_READER
    std::string padded;
    padded.reserve(bytes.size() + quillet::kTextPadding);
    padded.assign(bytes);
    return buffers.index.read(padded, buffers.lockfile);
#else
    (void)bytes;
    (void)buffers;
    return false;
#endif
}

}  // namespace lockfile_readers
