// The failure kinds of the package-archive subsystem and their message texts.
// Every archive operation reports through one of these; the module layer
// picks the Python exception class by function, not by kind.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace quillet {

enum class ArchiveErrorKind { IntegrityMismatch, AbsolutePath, PathTraversal, LinkEntry, Io };

// Each failure reported as "IO error: {text}", by name. The comments list
// what fills the text's placeholders: `detail`, then `name`.
enum class IoFailure : std::uint8_t {
    Host,       // detail: the host's own text
    Cancelled,  // told to stop (platform/cancellation.hpp); the caller says why
    // Limits of one extraction.
    CompressedTooLarge,
    TooManyMembers,
    TooManyDirectories,
    FileTooLarge,  // detail: the shortened name
    TotalTooLarge,
    RecordTooLarge,
    NonUnicodeName,  // detail: the name, made valid UTF-8
    // The gzip layer.
    InvalidGzipHeader,
    GzipFieldTooLong,
    GzipChecksum,
    CorruptDeflate,
    UnexpectedEof,
    // The tar layer.
    PartialBlock,
    HeaderChecksum,
    ChecksumField,  // detail: the field's failure; name: the header's name
    SizeField,      // detail, name: as ChecksumField
    ModeField,      // detail, name: as ChecksumField
    UidField,       // detail, name: as ChecksumField
    GidField,       // detail, name: as ChecksumField
    MtimeField,     // detail, name: as ChecksumField
    DevMajorField,  // detail, name: as ChecksumField
    DevMinorField,  // detail, name: as ChecksumField
    SizeOverflow,
    OrphanExtension,
    TwoPaxHeaders,
    TwoLongNames,
    DuplicatePaxRecord,  // detail: the keyword
    SkipEof,
    // Shapes that other tar readers read differently from one another.
    PaxRecordMalformed,
    PaxSizeNotNumber,       // detail: the record's value
    GlobalPaxRecord,        // detail: the keyword
    GnuSparsePaxRecord,     // detail: the keyword
    GlobalInsideExtension,
    ExtensionWithoutMagic,  // detail: the type flag
    SolarisExtension,
    LongNameAndPaxPath,
    PrefixWithoutUstar,     // detail: the header's name
    DataWithoutRoom,        // detail: the member's name
    // GNU sparse maps.
    SparseNotGnu,
    SparseUnaligned,
    SparseOverlap,
    SparseTooLarge,
    SparseOverrun,
    SparseExtensionMissing,
    SparseSizeMismatch,
    SparseEntrySizeMismatch,
    SparseOffsetField,    // detail: the field's failure
    SparseLengthField,    // detail: the field's failure
    SparseRealSizeField,  // detail: the field's failure; name: the header's name
};

// A numeric header field that does not read as a number; `field` is the
// field's text up to its first NUL, made valid UTF-8.
struct NumericFieldError {
    bool not_utf8;
    std::string field;
};

class ArchiveError {
public:
    static ArchiveError integrity_mismatch(std::string expected, std::string got);
    static ArchiveError absolute_path(std::string name);
    static ArchiveError path_traversal(std::string name);
    static ArchiveError link_entry(std::string name);
    // Any other failure: limits, stream layers, the host file system.
    static ArchiveError io(IoFailure failure, std::string detail = {}, std::string name = {});
    // A field failure inside one of the texts that quote it.
    static ArchiveError numeric_field(IoFailure failure, const NumericFieldError& error, std::string name = {});

private:
    ArchiveError(ArchiveErrorKind kind, IoFailure io, std::string text, std::string extra = {})
        : kind_(kind), io_(io), text_(std::move(text)), extra_(std::move(extra)) {}
    friend std::string archive_error_message(const ArchiveError& error);

    ArchiveErrorKind kind_;
    IoFailure io_;
    std::string text_;   // the member name, the expected string, or an Io failure's detail
    std::string extra_;  // the computed string, or an Io failure's name
};

// The one way this subsystem's code gives up on hostile or failing input:
// `return fail(IoFailure::SizeOverflow);` from any function whose result is
// a std::expected with ArchiveError for its error.
inline std::unexpected<ArchiveError> fail(IoFailure failure, std::string detail = {}, std::string name = {}) {
    return std::unexpected(ArchiveError::io(failure, std::move(detail), std::move(name)));
}
inline std::unexpected<ArchiveError> fail(IoFailure failure, const NumericFieldError& error, std::string name = {}) {
    return std::unexpected(ArchiveError::numeric_field(failure, error, std::move(name)));
}

// The display text of an error, as it reaches Python.
std::string archive_error_message(const ArchiveError& error);

}  // namespace quillet
