// Every archive failure's sentence is built here and nowhere else.
#include "extract/archive_error.hpp"

namespace quillet {

ArchiveError ArchiveError::integrity_mismatch(std::string expected, std::string got) {
    return ArchiveError(ArchiveErrorKind::IntegrityMismatch, std::move(expected), std::move(got));
}
ArchiveError ArchiveError::absolute_path(std::string name) {
    return ArchiveError(ArchiveErrorKind::AbsolutePath, std::move(name));
}
ArchiveError ArchiveError::path_traversal(std::string name) {
    return ArchiveError(ArchiveErrorKind::PathTraversal, std::move(name));
}
ArchiveError ArchiveError::link_entry(std::string name) {
    return ArchiveError(ArchiveErrorKind::LinkEntry, std::move(name));
}
ArchiveError ArchiveError::io(std::string text) { return ArchiveError(ArchiveErrorKind::Io, std::move(text)); }

std::string archive_error_message(const ArchiveError& error) {
    switch (error.kind_) {
        case ArchiveErrorKind::IntegrityMismatch:
            return "SHA-512 mismatch: expected " + error.text_ + ", got " + error.got_;
        case ArchiveErrorKind::AbsolutePath:
            return "Absolute path in tarball: " + error.text_;
        case ArchiveErrorKind::PathTraversal:
            return "Path traversal in tarball: " + error.text_;
        case ArchiveErrorKind::LinkEntry:
            // Hard links are refused under the same sentence as symbolic ones.
            return "Symlink in tarball: " + error.text_;
        case ArchiveErrorKind::Io:
            return "IO error: " + error.text_;
    }
    return "IO error: " + error.text_;
}

}  // namespace quillet
