// Safe extraction of a gzip-compressed tar package into a directory, under
// fixed limits, refusing links, absolute names and ".." traversal.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "extract/archive_error.hpp"
#include "text/packed_texts.hpp"

namespace quillet {

// Extracts `data` into `dest` and returns the shortened names of the
// regular files written, in archive order. Whatever was written before a
// failure stays on disk.
std::expected<PackedTexts, ArchiveError> extract_archive(std::span<const std::byte> data, std::string_view dest);

}  // namespace quillet
