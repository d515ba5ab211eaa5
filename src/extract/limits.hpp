// The fixed limits of extraction. They are constants, not settings; every
// comparison is strictly greater-than, so each limit admits its exact value.
// The failure texts are written from these numbers (archive_error.cpp).
#pragma once

#include <cstdint>

namespace quillet::limits {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

inline constexpr std::uint64_t kMaxCompressedSize = 100 * kMiB;
inline constexpr std::uint64_t kMaxMembers = 10000;
inline constexpr std::uint64_t kMaxFileSize = 50 * kMiB;
inline constexpr std::uint64_t kMaxTotalSize = 500 * kMiB;

// Folders one extraction may create beneath its destination. Without it a
// kilobyte of archive could create millions of folders through deep names.
inline constexpr std::uint64_t kMaxDirectories = 100000;

// A pax extended header, GNU long name or long link name is held whole in
// memory until the member it describes arrives; no real name is longer.
inline constexpr std::uint64_t kMaxExtensionRecord = 1 * kMiB;

// A gzip header's file name or comment.
inline constexpr std::uint64_t kMaxGzipHeaderField = 65535;

// The texts give the size limits in whole megabytes.
static_assert(kMaxCompressedSize % kMiB == 0 && kMaxFileSize % kMiB == 0 && kMaxTotalSize % kMiB == 0 &&
              kMaxExtensionRecord % kMiB == 0);
static_assert(kMaxFileSize <= kMaxTotalSize, "one file alone must be able to pass the total limit");
static_assert(kMaxExtensionRecord < kMaxFileSize, "records are buffered, file data is streamed");

}  // namespace quillet::limits
