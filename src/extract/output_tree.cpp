// Target paths and directory creation. Components are appended as plain
// names: empty and "." components add nothing and no component is ever read
// as a root, a drive or a share, so every target lies inside the
// destination. Missing directories are created from the deepest existing
// one downwards, so an archive of many files in few folders costs one mkdir
// per folder.
#include "extract/output_tree.hpp"

#include "platform/fs.hpp"

namespace quillet {
namespace {
constexpr std::size_t kRememberedBytesBudget = 1 << 20;
}

OutputTree::OutputTree(std::string_view dest) : dest_(dest) {}

void OutputTree::form_target(std::string_view remainder) {
    path_ = dest_;
    ends_.clear();
    ends_.push_back(path_.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = remainder.find('/', start);
        std::string_view component =
            remainder.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!component.empty() && component != ".") {
            platform::append_path_component(path_, component);
            ends_.push_back(path_.size());
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

bool OutputTree::known(std::string_view path) const { return directories_.find(path) != directories_.end(); }

void OutputTree::remember(std::string_view path) {
    if (remembered_bytes_ + path.size() > kRememberedBytesBudget) {
        directories_.clear();
        remembered_bytes_ = 0;
    }
    if (directories_.emplace(path).second) remembered_bytes_ += path.size();
}

std::expected<void, std::string> OutputTree::ensure_directory(std::size_t depth) {
    auto prefix = [&](std::size_t d) { return std::string_view(path_).substr(0, ends_[d]); };
    if (depth == 0 || known(prefix(depth))) return {};
    // Walk up to the deepest directory that exists (the destination does).
    std::size_t existing = depth;
    for (;;) {
        if (existing == 0 || known(prefix(existing))) break;
        auto made = platform::create_directory(prefix(existing));
        if (made) {
            remember(prefix(existing));
            break;
        }
        if (!made.error().parent_missing) return std::unexpected(std::move(made.error().text));
        --existing;
    }
    for (std::size_t d = existing + 1; d <= depth; ++d) {
        auto made = platform::create_directory(prefix(d));
        if (!made) return std::unexpected(std::move(made.error().text));
        remember(prefix(d));
    }
    return {};
}

std::expected<void, std::string> OutputTree::create_directory(std::string_view remainder) {
    form_target(remainder);
    return ensure_directory(ends_.size() - 1);
}

std::expected<std::string, std::string> OutputTree::prepare_file(std::string_view remainder) {
    form_target(remainder);
    if (ends_.size() > 1) {
        if (auto made = ensure_directory(ends_.size() - 2); !made) return std::unexpected(std::move(made.error()));
    }
    return path_;
}

}  // namespace quillet
