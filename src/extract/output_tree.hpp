// Where extracted members land: folders and files created beneath the
// destination's handle, never by a path string from elsewhere, and never
// through a link. The handles of recently used folders stay open, so many
// files in few folders cost about one folder open each; a file whose
// folder is known but no longer open is created by its path from an open
// ancestor in one call where the host can, so files that go round many
// folders in turn cost no more.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "extract/archive_error.hpp"
#include "extract/folder_cache.hpp"
#include "platform/fs.hpp"

namespace quillet {

class OutputTree {
public:
    explicit OutputTree(platform::Directory dest);

    // Creates the folder named by `remainder` and its missing ancestors.
    std::expected<void, ArchiveError> create_directory(std::string_view remainder);

    // Creates the folders above the file named by `remainder`, then the file
    // itself, replacing whatever stood at its name.
    std::expected<platform::OutputFile, ArchiveError> create_file(std::string_view remainder);

private:
    // Sets path_, ends_ and hashes_ from `remainder`: path_ is its plain
    // components joined by "/", ends_[i] the length of the first i of them
    // and hashes_[i] their hash.
    void form_target(std::string_view remainder);
    FolderCache::Key key(std::size_t depth) const {
        return {std::string_view(path_).substr(0, ends_[depth]), hashes_[depth]};
    }
    // Components `from` + 1 to `to`, joined by "/".
    std::string_view components(std::size_t from, std::size_t to) const;

    // The deepest open folder above `depth` (the destination at worst), and
    // the deepest known one (at least as deep).
    struct Ancestors {
        std::size_t open_depth;
        platform::Directory* open;
        std::size_t known_depth;
    };
    Ancestors ancestors(std::size_t depth);
    // The open folder made of the first `depth` components, created with
    // its missing ancestors; `found` is what the cache knows of it.
    std::expected<platform::Directory*, ArchiveError> folder(std::size_t depth, FolderCache::Found found);
    std::expected<platform::Directory*, ArchiveError> walk(platform::Directory* current, std::size_t from,
                                                           std::size_t depth);
    // Runs `open` (a host call that opens a handle) from the folder `base`;
    // when the process is out of handles, lets go of every kept one but
    // `base` and runs it again.
    template <typename Open>
    auto opening(platform::Directory*& base, Open open);

    platform::Directory root_;
    FolderCache folders_;
    std::string path_;
    std::vector<std::size_t> ends_;
    std::vector<std::size_t> hashes_;
    std::uint64_t created_ = 0;  // folders this extraction has made
};

}  // namespace quillet
