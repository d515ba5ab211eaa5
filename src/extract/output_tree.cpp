// Target paths and folder creation beneath the destination's handle. Empty
// and "." components add nothing and no component is ever read as a root, a
// drive or a share, so every target lies inside the destination; the
// platform's handle rules keep it so when links or other processes are
// about (a link where a folder is needed fails, a file is always new).
//
// A folder is opened from the deepest open ancestor in one step when it
// exists; otherwise the missing part is made one mkdir per level, from the
// parent's handle, each counted against the folder limit before it is made.
//
// What the call knows of its folders only spares steps whose outcome it
// can foresee: a file in a known folder is created by its path, a known
// folder is opened without being made first, and a folder whose parent is
// known is made without first being looked for whole. When such a step
// fails, nothing has changed on disk and the steps of a call that knew
// nothing are taken instead, so every outcome and every failure's text is
// theirs.
#include "extract/output_tree.hpp"

#include <optional>

#include "extract/handle_budget.hpp"
#include "extract/limits.hpp"

namespace quillet {

// The handles kept open are bounded by the process's budget: archives whose
// files go round many folders in turn keep every folder open when the
// process may open enough files, and stay correct, only slower, when not.
OutputTree::OutputTree(platform::Directory dest)
    : root_(std::move(dest)), folders_(handle_budget::most_for_one_call()) {}

// Most remainders have no empty or "." component and are the path as they
// stand; the others are joined again from their plain components.
void OutputTree::form_target(std::string_view remainder) {
    ends_.assign(1, 0);
    hashes_.assign(1, FolderCache::kNoPath);
    std::size_t hash = FolderCache::kNoPath;
    bool as_given = true;
    for (std::size_t start = 0;;) {
        std::size_t slash = remainder.find('/', start);
        std::string_view component =
            remainder.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!component.empty() && component != ".") {
            if (ends_.size() > 1) hash = FolderCache::hash_more(hash, "/");
            hash = FolderCache::hash_more(hash, component);
            if (!as_given) {
                if (!path_.empty()) path_.push_back('/');
                path_.append(component);
            }
            ends_.push_back(as_given ? start + component.size() : path_.size());
            hashes_.push_back(hash);
        } else if (as_given) {
            as_given = false;
            path_.assign(remainder.substr(0, ends_.back()));
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (as_given) path_.assign(remainder);
}

std::string_view OutputTree::components(std::size_t from, std::size_t to) const {
    std::size_t start = from == 0 ? 0 : ends_[from] + 1;
    return std::string_view(path_).substr(start, ends_[to] - start);
}

OutputTree::Ancestors OutputTree::ancestors(std::size_t depth) {
    Ancestors found{0, &root_, 0};
    for (std::size_t d = depth; d-- > 1;) {
        auto at = folders_.find(key(d));
        if (at.known && found.known_depth == 0) found.known_depth = d;
        if (at.open) {
            found.open_depth = d;
            found.open = at.open;
            break;
        }
    }
    return found;
}

template <typename Open>
auto OutputTree::opening(platform::Directory*& base, Open open) {
    auto opened = open(*base);
    if (!opened && opened.error().kind() == platform::FsError::Kind::OutOfHandles && folders_.let_go_except(base))
        opened = open(*base);
    return opened;
}

std::expected<platform::Directory*, ArchiveError> OutputTree::folder(std::size_t depth, FolderCache::Found found) {
    if (depth == 0) return &root_;
    if (found.open) return found.open;
    auto [from, base, known_depth] = ancestors(depth);
    // Several levels down, a folder that exists is opened in one step from
    // the deepest open one. One whose parent is known is most likely new:
    // the parent is opened instead, and the folder made in it.
    if (depth - from > 1) {
        if (!found.known && known_depth == depth - 1) {
            auto parent =
                opening(base, [&](platform::Directory& at) { return at.open_directory(components(from, depth - 1)); });
            if (parent) return walk(folders_.keep(key(depth - 1), std::move(*parent)), depth - 1, depth);
        }
        auto opened =
            opening(base, [&](platform::Directory& at) { return at.open_directory(components(from, depth)); });
        if (opened) return folders_.keep(key(depth), std::move(*opened));
        auto kind = opened.error().kind();
        if (kind != platform::FsError::Kind::NotFound && kind != platform::FsError::Kind::NotADirectory)
            return fail(IoFailure::Host, opened.error().text());
    }
    return walk(base, from, depth);
}

// From `current`, the open folder at `from`, down to `depth` one component
// at a time. Each folder is made, then opened: a folder an archive names
// and this call has not seen is most likely new. Something other than a
// folder in the way fails as making the folder would: the host's "exists"
// where the folder itself is wanted, its "not a directory" where an
// ancestor is, its "loop" for a link.
std::expected<platform::Directory*, ArchiveError> OutputTree::walk(platform::Directory* current, std::size_t from,
                                                                   std::size_t depth) {
    using Kind = platform::FsError::Kind;
    for (std::size_t d = from + 1; d <= depth; ++d) {
        std::string_view name = components(d - 1, d);
        if (auto at = folders_.find(key(d)); at.known) {
            if (at.open) {
                current = at.open;
                continue;
            }
            auto opened = opening(current, [&](platform::Directory& in) { return in.open_directory(name); });
            if (opened) {
                current = folders_.keep(key(d), std::move(*opened));
                continue;
            }
        }
        std::optional<platform::FsError> exists;
        // At the limit nothing more is made; folders that are there still open.
        if (created_ < limits::kMaxDirectories) {
            auto made = current->make_directory(name);
            if (made) ++created_;
            else if (made.error().kind() == Kind::AlreadyExists) exists = made.error();
            else return fail(IoFailure::Host, made.error().text());
        }
        auto opened = opening(current, [&](platform::Directory& in) { return in.open_directory(name); });
        if (opened) {
            current = folders_.keep(key(d), std::move(*opened));
            continue;
        }
        auto kind = opened.error().kind();
        if (kind == Kind::NotFound && created_ == limits::kMaxDirectories)
            return fail(IoFailure::TooManyDirectories);
        if (kind == Kind::NotADirectory && d == depth && exists) return fail(IoFailure::Host, exists->text());
        return fail(IoFailure::Host, opened.error().text());
    }
    return current;
}

std::expected<void, ArchiveError> OutputTree::create_directory(std::string_view remainder) {
    form_target(remainder);
    std::size_t depth = ends_.size() - 1;
    auto made = folder(depth, depth > 0 ? folders_.find(key(depth)) : FolderCache::Found{});
    if (!made) return std::unexpected(made.error());
    return {};
}

std::expected<platform::OutputFile, ArchiveError> OutputTree::create_file(std::string_view remainder) {
    form_target(remainder);
    std::size_t depth = ends_.size() - 1;
    // A remainder of only "." and empty components names the destination
    // itself; its empty name gets the host's refusal.
    std::size_t parent_depth = depth == 0 ? 0 : depth - 1;
    auto found = parent_depth > 0 ? folders_.find(key(parent_depth)) : FolderCache::Found{&root_, true};
    if (!found.open && found.known) {
        auto [from, base, known_depth] = ancestors(parent_depth);
        if (auto file = base->create_new_file_beneath(components(from, depth))) return std::move(*file);
    }
    auto parent = folder(parent_depth, found);
    if (!parent) return std::unexpected(parent.error());
    std::string_view name = depth == 0 ? std::string_view{} : components(depth - 1, depth);
    auto file = opening(*parent, [&](platform::Directory& at) { return at.create_file(name); });
    if (!file) return fail(IoFailure::Host, file.error().text());
    return std::move(*file);
}

}  // namespace quillet
