// Every archive failure's sentence is built here and nowhere else. Limits
// are written into their texts from the constants that enforce them.
#include "extract/archive_error.hpp"

#include <charconv>

#include "extract/limits.hpp"

namespace quillet {
namespace {

// Writes `value` in base ten with std::to_chars; the largest std::uint64_t has 20 digits, so the
// 24-character buffer always has room, and `.ptr` marks the end of the digits. For example,
// 1048576 gives "1048576".
std::string decimal(std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

// "100MB" for a limit of 100 MiB.
std::string megabytes(std::uint64_t limit) { return decimal(limit / limits::kMiB) + "MB"; }

// Builds the part of an Io failure's message after "IO error: ". `detail` and `name` fill the
// placeholders listed beside each IoFailure enumerator; cases that list none ignore both.
std::string io_text(IoFailure failure, const std::string& detail, const std::string& name) {
    switch (failure) {
        // The host's own text is passed through as it stands, with nothing added around it.
        case IoFailure::Host: return detail;
        case IoFailure::Cancelled: return "operation cancelled";
        case IoFailure::CompressedTooLarge:
            // Each limit text is computed from the same constant the extraction checks, so
            // changing a limit in limits.hpp changes its message too. megabytes divides by kMiB
            // with integer division, so a limit that is not a whole number of MiB is rounded down
            // in the text.
            return "compressed tarball exceeds " + megabytes(limits::kMaxCompressedSize) + " limit";
        case IoFailure::TooManyMembers: return "tarball exceeds " + decimal(limits::kMaxMembers) + " entry limit";
        case IoFailure::TooManyDirectories:
            return "tarball exceeds " + decimal(limits::kMaxDirectories) + " directory limit";
        case IoFailure::FileTooLarge: return "file " + detail + " exceeds " + megabytes(limits::kMaxFileSize) + " limit";
        case IoFailure::TotalTooLarge:
            return "total extracted size exceeds " + megabytes(limits::kMaxTotalSize) + " limit";
        case IoFailure::RecordTooLarge:
            return "extension record exceeds " + megabytes(limits::kMaxExtensionRecord) + " limit";
        // `detail` is the name after it has been made valid UTF-8, so the message itself stays
        // valid UTF-8.
        case IoFailure::NonUnicodeName: return "only Unicode paths are supported on Windows: " + detail;
        case IoFailure::InvalidGzipHeader: return "invalid gzip header";
        case IoFailure::GzipFieldTooLong: return "gzip header field too long";
        case IoFailure::GzipChecksum: return "corrupt gzip stream does not have a matching checksum";
        case IoFailure::CorruptDeflate: return "corrupt deflate stream";
        case IoFailure::UnexpectedEof: return "unexpected end of file";
        case IoFailure::PartialBlock: return "failed to read entire block";
        case IoFailure::HeaderChecksum: return "archive header checksum mismatch";
        // In the field cases, `detail` comes first and is usually the sentence built by
        // numeric_field. For example, a cksum field reading "12x" in header "pkg/a.js" gives
        // "numeric field was not a number: 12x when getting cksum for pkg/a.js".
        case IoFailure::ChecksumField: return detail + " when getting cksum for " + name;
        case IoFailure::SizeField: return detail + " when getting size for " + name;
        case IoFailure::ModeField: return detail + " when getting mode for " + name;
        case IoFailure::UidField: return detail + " when getting uid for " + name;
        case IoFailure::GidField: return detail + " when getting gid for " + name;
        case IoFailure::MtimeField: return detail + " when getting mtime for " + name;
        case IoFailure::DevMajorField: return detail + " when getting device major for " + name;
        case IoFailure::DevMinorField: return detail + " when getting device minor for " + name;
        case IoFailure::SizeOverflow: return "size overflow";
        case IoFailure::OrphanExtension: return "members found describing a future member but no future member found";
        case IoFailure::TwoPaxHeaders: return "two pax extensions entries describing the same member";
        case IoFailure::TwoLongNames: return "two long name entries describing the same member";
        case IoFailure::DuplicatePaxRecord: return "duplicate pax record: " + detail;
        case IoFailure::SkipEof: return "unexpected EOF during skip";
        case IoFailure::PaxRecordMalformed: return "malformed record in pax header";
        case IoFailure::PaxSizeNotNumber: return "pax size record is not a number: " + detail;
        case IoFailure::GlobalPaxRecord: return "pax global header carries a " + detail + " record";
        case IoFailure::GnuSparsePaxRecord: return "GNU sparse pax record: " + detail;
        case IoFailure::GlobalInsideExtension: return "pax global header between an extension header and its member";
        case IoFailure::ExtensionWithoutMagic: return "extension header of type " + detail + " without ustar or GNU magic";
        case IoFailure::SolarisExtension: return "Solaris extended header (type X)";
        case IoFailure::LongNameAndPaxPath: return "GNU long name and pax path describing the same member";
        case IoFailure::PrefixWithoutUstar: return "name prefix on a header without ustar magic: " + detail;
        case IoFailure::DataWithoutRoom: return "data on a directory, device or FIFO entry: " + detail;
        case IoFailure::SparseNotGnu: return "sparse entry type listed but not GNU header";
        case IoFailure::SparseUnaligned: return "previous block in sparse file was not aligned to 512-byte boundary";
        case IoFailure::SparseOverlap: return "out of order or overlapping sparse blocks";
        case IoFailure::SparseTooLarge: return "more bytes listed in sparse file than u64 can hold";
        case IoFailure::SparseOverrun: return "sparse file consumed more data than the header listed";
        case IoFailure::SparseExtensionMissing: return "failed to read extension";
        case IoFailure::SparseSizeMismatch: return "mismatch in sparse file chunks and size in header";
        case IoFailure::SparseEntrySizeMismatch: return "mismatch in sparse file chunks and entry size in header";
        case IoFailure::SparseOffsetField: return detail + " when getting offset from sparse header";
        case IoFailure::SparseLengthField: return detail + " when getting length from sparse header";
        case IoFailure::SparseRealSizeField: return detail + " when getting real_size for " + name;
    }
    // Every enumerator has its own case above, so this line is reached only by a value that names
    // no enumerator. Such a value then shows its detail, the same way Host does.
    return detail;
}

}  // namespace

// The expected string goes into text_ and the computed one into extra_, which is the order
// archive_error_message quotes them in. IoFailure::Host is only a filler here, because non-Io
// kinds never read io_.
ArchiveError ArchiveError::integrity_mismatch(std::string expected, std::string got) {
    return ArchiveError(ArchiveErrorKind::IntegrityMismatch, IoFailure::Host, std::move(expected), std::move(got));
}
// The member name is kept as given; the message adds it after its own prefix.
ArchiveError ArchiveError::absolute_path(std::string name) {
    return ArchiveError(ArchiveErrorKind::AbsolutePath, IoFailure::Host, std::move(name));
}
ArchiveError ArchiveError::path_traversal(std::string name) {
    return ArchiveError(ArchiveErrorKind::PathTraversal, IoFailure::Host, std::move(name));
}
ArchiveError ArchiveError::link_entry(std::string name) {
    return ArchiveError(ArchiveErrorKind::LinkEntry, IoFailure::Host, std::move(name));
}
// `detail` is stored in text_ and `name` in extra_; io_text reads them back in that order.
ArchiveError ArchiveError::io(IoFailure failure, std::string detail, std::string name) {
    return ArchiveError(ArchiveErrorKind::Io, failure, std::move(detail), std::move(name));
}
// The prefix depends on whether the field's bytes were UTF-8, and the field's text is appended
// after it. The whole sentence becomes the detail, so the chosen `failure` (for example SizeField)
// adds " when getting size for " and the name after it.
ArchiveError ArchiveError::numeric_field(IoFailure failure, const NumericFieldError& error, std::string name) {
    std::string detail = error.not_utf8 ? "numeric field did not have utf-8 text: " : "numeric field was not a number: ";
    return io(failure, detail + error.field, std::move(name));
}

// Each non-Io kind returns its own sentence. Only Io messages get the "IO error: " prefix. For
// example, fail(IoFailure::SizeOverflow) is shown as "IO error: size overflow".
std::string archive_error_message(const ArchiveError& error) {
    switch (error.kind_) {
        case ArchiveErrorKind::IntegrityMismatch:
            return "SHA-512 mismatch: expected " + error.text_ + ", got " + error.extra_;
        case ArchiveErrorKind::AbsolutePath: return "Absolute path in tarball: " + error.text_;
        case ArchiveErrorKind::PathTraversal: return "Path traversal in tarball: " + error.text_;
        case ArchiveErrorKind::LinkEntry:
            // Hard links are refused under the same sentence as symbolic ones.
            return "Symlink in tarball: " + error.text_;
        // Breaking out of the switch instead of returning here sends Io failures to the shared
        // composition below. Any kind value outside the enumerators takes that same path.
        case ArchiveErrorKind::Io: break;
    }
    return "IO error: " + io_text(error.io_, error.text_, error.extra_);
}

}  // namespace quillet
