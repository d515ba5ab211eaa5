// Where extracted members land: target paths formed under the destination
// one plain component at a time, and the directories they need.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillet {

class OutputTree {
public:
    // `dest` must already exist.
    explicit OutputTree(std::string_view dest);

    // Creates the directory named by `remainder` and its missing ancestors.
    std::expected<void, std::string> create_directory(std::string_view remainder);

    // Creates the parent directories of the file named by `remainder` and
    // returns the file's path.
    std::expected<std::string, std::string> prepare_file(std::string_view remainder);

private:
    // Sets path_ and ends_ from `remainder`: ends_[i] is the length of the
    // path after i components (ends_[0] is the destination itself).
    void form_target(std::string_view remainder);
    // Ensures the directory made of the first `depth` components exists.
    std::expected<void, std::string> ensure_directory(std::size_t depth);
    bool known(std::string_view path) const;
    void remember(std::string_view path);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::string dest_;
    std::string path_;
    std::vector<std::size_t> ends_;
    // Directories this call has created or found, so each is made once
    // rather than once per file; bounded, and only ever a shortcut.
    std::unordered_set<std::string, Hash, std::equal_to<>> directories_;
    std::size_t remembered_bytes_ = 0;
};

}  // namespace quillet
