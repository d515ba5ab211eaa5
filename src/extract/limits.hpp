// The fixed limits of extraction. They are constants, not settings; every
// comparison is strictly greater-than, so each limit admits its exact value.
// The numbers are written into the failure texts, so each is pinned here.
#pragma once

#include <cstdint>

namespace quillet::limits {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

inline constexpr std::uint64_t kMaxCompressedSize = 100 * kMiB;  // "100MB" in its text
inline constexpr std::uint64_t kMaxMembers = 10000;              // written into its text as a number
inline constexpr std::uint64_t kMaxFileSize = 50 * kMiB;         // "50MB" in its text
inline constexpr std::uint64_t kMaxTotalSize = 500 * kMiB;       // "500MB" in its text

// A pax extended header, GNU long name or long link name is held whole in
// memory until the member it describes arrives; no real name is longer.
inline constexpr std::uint64_t kMaxExtensionRecord = 1 * kMiB;  // "1MB" in its text

// A gzip header's file name or comment.
inline constexpr std::uint64_t kMaxGzipHeaderField = 65535;

static_assert(kMaxFileSize <= kMaxTotalSize, "one file alone must be able to pass the total limit");
static_assert(kMaxExtensionRecord < kMaxFileSize, "records are buffered, file data is streamed");

}  // namespace quillet::limits
