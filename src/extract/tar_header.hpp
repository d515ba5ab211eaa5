// The 512-byte tar header block as views of its fields (ustar, GNU and the
// old format share the first 257 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillet::tar {

inline constexpr std::size_t kBlockSize = 512;
using Block = std::array<std::byte, kBlockSize>;

struct Field {
    std::size_t offset, size;
};
inline constexpr Field kName{0, 100};
inline constexpr Field kMode{100, 8};
inline constexpr Field kUid{108, 8};
inline constexpr Field kGid{116, 8};
inline constexpr Field kSize{124, 12};
inline constexpr Field kMtime{136, 12};
inline constexpr Field kChecksum{148, 8};
inline constexpr std::size_t kTypeFlag = 156;
inline constexpr Field kMagic{257, 6};
inline constexpr Field kVersion{263, 2};
inline constexpr Field kDevMajor{329, 8};
inline constexpr Field kDevMinor{337, 8};
inline constexpr Field kPrefix{345, 155};  // ustar
// GNU sparse map: four entries in the header, 21 in each extension block,
// each an offset and a length field of 12 bytes.
inline constexpr Field kGnuSparse{386, 96};
inline constexpr std::size_t kGnuIsExtended = 482;
inline constexpr Field kGnuRealSize{483, 12};
inline constexpr Field kExtSparse{0, 504};
inline constexpr std::size_t kExtIsExtended = 504;
inline constexpr std::size_t kSparseEntrySize = 24;

// Type flags (the byte at kTypeFlag).
namespace type {
inline constexpr char kRegular = '0';
inline constexpr char kRegularOld = '\0';
inline constexpr char kHardLink = '1';
inline constexpr char kSymbolicLink = '2';
inline constexpr char kCharacterDevice = '3';
inline constexpr char kBlockDevice = '4';
inline constexpr char kDirectory = '5';
inline constexpr char kFifo = '6';
inline constexpr char kGnuSparse = 'S';
inline constexpr char kPaxExtended = 'x';
inline constexpr char kPaxGlobal = 'g';
inline constexpr char kSolarisExtended = 'X';
inline constexpr char kGnuLongName = 'L';
inline constexpr char kGnuLongLink = 'K';
}  // namespace type

inline std::span<const std::byte> field(const Block& block, Field f) { return std::span(block).subspan(f.offset, f.size); }

inline char type_flag(const Block& block) { return static_cast<char>(block[kTypeFlag]); }

// Magic "ustar\0" with version "00".
bool is_ustar(const Block& block);
// Magic "ustar " with version " \0".
bool is_gnu(const Block& block);
bool is_zero(const Block& block);

// The prefix field holds a name part (whatever the magic says).
inline bool has_prefix(const Block& block) { return block[kPrefix.offset] != std::byte{0}; }

// An entry that POSIX gives no data: a directory, a device, a FIFO, or a
// regular file of the old kind whose name field ends in "/", which older
// writers used for directories.
bool holds_no_data(const Block& block);

// The sum of all bytes with the checksum field counted as spaces.
std::uint64_t header_sum(const Block& block);

// The header's own name: ustar prefix "/" name, otherwise the name field;
// each field up to its first NUL. Raw bytes, viewed in the block, or in
// `joined` when a prefix has to be joined to the name.
std::string_view header_name(const Block& block, std::string& joined);

}  // namespace quillet::tar
