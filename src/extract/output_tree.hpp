// Where extracted members land: folders and files created beneath the
// destination's handle, one plain component at a time, never by a path
// string, and never through a link. The handles of recently used folders
// stay open, so many files in few folders cost about one folder open each;
// how many is shared out among the calls running at once (handle_budget).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extract/archive_error.hpp"
#include "platform/fs.hpp"

namespace quillet {

class OutputTree {
public:
    explicit OutputTree(platform::Directory dest);
    ~OutputTree();

    // Creates the folder named by `remainder` and its missing ancestors.
    std::expected<void, ArchiveError> create_directory(std::string_view remainder);

    // Creates the folders above the file named by `remainder`, then the file
    // itself, replacing whatever stood at its name.
    std::expected<platform::OutputFile, ArchiveError> create_file(std::string_view remainder);

private:
    // Sets path_ and ends_ from `remainder`: path_ is its plain components
    // joined by "/", ends_[i] the length of the first i of them.
    void form_target(std::string_view remainder);
    std::string_view prefix(std::size_t depth) const { return std::string_view(path_).substr(0, ends_[depth]); }
    // Components `from` + 1 to `to`, joined by "/".
    std::string_view components(std::size_t from, std::size_t to) const;
    // The open folder made of the first `depth` components, created with
    // its missing ancestors.
    std::expected<platform::Directory*, ArchiveError> folder(std::size_t depth);
    std::expected<platform::Directory*, ArchiveError> walk(platform::Directory* current, std::size_t from,
                                                           std::size_t depth);

    struct OpenFolder {
        std::string path;
        platform::Directory handle;
        std::uint64_t last_use;
    };
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };
    platform::Directory* find(std::string_view path);
    platform::Directory* keep(std::string_view path, platform::Directory handle);
    // Runs `open` (a host call that opens a handle) from the folder `base`;
    // when the process is out of handles, lets go of every kept one but
    // `base` and runs it again.
    template <typename Open>
    auto opening(platform::Directory*& base, Open open);
    // Closes every kept handle but `in_use` (nullptr or the root for none)
    // and gives their places back; false when there was nothing to close.
    // `in_use` is moved to the front and updated.
    bool let_go_except(platform::Directory*& in_use);

    platform::Directory root_;
    std::string path_;
    std::vector<std::size_t> ends_;
    // Handles kept: one place of the call's own, so that it always keeps
    // the folder it works in, and `places_` more from the process's budget.
    std::size_t most_;
    std::size_t places_ = 0;
    std::vector<OpenFolder> open_;  // at most most_, never reallocated
    // Where each open folder's entry is, by its path (viewing the entry's own).
    std::unordered_map<std::string_view, std::size_t, PathHash, std::equal_to<>> index_;
    std::uint64_t uses_ = 0;
    std::uint64_t created_ = 0;  // folders this extraction has made
};

}  // namespace quillet
