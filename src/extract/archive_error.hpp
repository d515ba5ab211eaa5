// The failure kinds of the package-archive subsystem and their message texts.
// Every archive operation reports through one of these; the module layer
// picks the Python exception class by function, not by kind.
#pragma once

#include <string>

namespace quillet {

enum class ArchiveErrorKind { IntegrityMismatch, AbsolutePath, PathTraversal, LinkEntry, Io };

class ArchiveError {
public:
    static ArchiveError integrity_mismatch(std::string expected, std::string got);
    static ArchiveError absolute_path(std::string name);
    static ArchiveError path_traversal(std::string name);
    static ArchiveError link_entry(std::string name);
    // Any other failure: limits, stream layers, the host file system.
    static ArchiveError io(std::string text);

    ArchiveErrorKind kind() const { return kind_; }
    // The text carried: a member name, an Io failure's text, or the expected string.
    const std::string& text() const { return text_; }

private:
    ArchiveError(ArchiveErrorKind kind, std::string text, std::string got = {})
        : kind_(kind), text_(std::move(text)), got_(std::move(got)) {}
    friend std::string archive_error_message(const ArchiveError& error);

    ArchiveErrorKind kind_;
    std::string text_;
    std::string got_;  // IntegrityMismatch only
};

// The display text of an error, as it reaches Python.
std::string archive_error_message(const ArchiveError& error);

}  // namespace quillet
