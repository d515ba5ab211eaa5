// Target paths and folder creation beneath the destination's handle. Empty
// and "." components add nothing and no component is ever read as a root, a
// drive or a share, so every target lies inside the destination; the
// platform's handle rules keep it so when links or other processes are
// about (a link where a folder is needed fails, a file is always new).
//
// A folder is opened from the deepest open ancestor in one step when it
// exists; otherwise the missing part is made one mkdir per level, from the
// parent's handle, each counted against the folder limit before it is made.
#include "extract/output_tree.hpp"

#include <optional>

#include "extract/handle_budget.hpp"
#include "extract/limits.hpp"

namespace quillet {

// The handles kept open are bounded by the process's budget: archives whose
// files go round many folders in turn keep every folder open when the
// process may open enough files, and stay correct, only slower, when not.
OutputTree::OutputTree(platform::Directory dest)
    : root_(std::move(dest)), most_(handle_budget::most_for_one_call()) {
    open_.reserve(most_);
}

OutputTree::~OutputTree() { handle_budget::give_back(places_); }

void OutputTree::form_target(std::string_view remainder) {
    path_.clear();
    ends_.clear();
    ends_.push_back(0);
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = remainder.find('/', start);
        std::string_view component =
            remainder.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!component.empty() && component != ".") {
            if (!path_.empty()) path_.push_back('/');
            path_.append(component);
            ends_.push_back(path_.size());
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

platform::Directory* OutputTree::find(std::string_view path) {
    auto found = index_.find(path);
    if (found == index_.end()) return nullptr;
    OpenFolder& entry = open_[found->second];
    entry.last_use = ++uses_;
    return &entry.handle;
}

// Keeps `handle` open under `path`: in a place of the call's own or one
// taken from the budget, or else in place of the least recently used
// folder. Handles in use by the caller were used last, so they are never
// the ones given up.
platform::Directory* OutputTree::keep(std::string_view path, platform::Directory handle) {
    std::size_t slot = open_.size();
    bool room = slot < 1 + places_;
    if (!room && slot < most_ && handle_budget::take()) {
        ++places_;
        room = true;
    }
    if (room) {
        open_.push_back(OpenFolder{std::string(path), std::move(handle), ++uses_});
    } else {
        slot = 0;
        for (std::size_t i = 1; i < open_.size(); ++i)
            if (open_[i].last_use < open_[slot].last_use) slot = i;
        index_.erase(open_[slot].path);
        open_[slot] = OpenFolder{std::string(path), std::move(handle), ++uses_};
    }
    index_.emplace(open_[slot].path, slot);
    return &open_[slot].handle;
}

bool OutputTree::let_go_except(platform::Directory*& in_use) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (&open_[i].handle != in_use) continue;
        std::swap(open_[0], open_[i]);
        in_use = &open_[0].handle;
        kept = 1;
        break;
    }
    if (open_.size() == kept) return false;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(kept), open_.end());
    index_.clear();
    if (kept) index_.emplace(open_[0].path, 0);
    handle_budget::give_back(places_);
    places_ = 0;
    return true;
}

template <typename Open>
auto OutputTree::opening(platform::Directory*& base, Open open) {
    auto opened = open(*base);
    if (!opened && opened.error().kind() == platform::FsError::Kind::OutOfHandles && let_go_except(base))
        opened = open(*base);
    return opened;
}

std::string_view OutputTree::components(std::size_t from, std::size_t to) const {
    std::size_t start = from == 0 ? 0 : ends_[from] + 1;
    return std::string_view(path_).substr(start, ends_[to] - start);
}

std::expected<platform::Directory*, ArchiveError> OutputTree::folder(std::size_t depth) {
    if (depth == 0) return &root_;
    if (auto* known = find(prefix(depth))) return known;
    std::size_t from = depth - 1;
    platform::Directory* base = &root_;
    for (; from > 0; --from) {
        if (auto* known = find(prefix(from))) {
            base = known;
            break;
        }
    }
    // Several levels down, a folder that exists is opened in one step from
    // the deepest open one.
    if (depth - from > 1) {
        auto opened =
            opening(base, [&](platform::Directory& at) { return at.open_directory(components(from, depth)); });
        if (opened) return keep(prefix(depth), std::move(*opened));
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
        std::optional<platform::FsError> exists;
        // At the limit nothing more is made; folders that are there still open.
        if (created_ < limits::kMaxDirectories) {
            auto made = current->make_directory(name);
            if (made) ++created_;
            else if (made.error().kind() == Kind::AlreadyExists) exists = made.error();
            else return fail(IoFailure::Host, made.error().text());
        }
        auto opened = opening(current, [&](platform::Directory& at) { return at.open_directory(name); });
        if (opened) {
            current = keep(prefix(d), std::move(*opened));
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
    auto made = folder(ends_.size() - 1);
    if (!made) return std::unexpected(made.error());
    return {};
}

std::expected<platform::OutputFile, ArchiveError> OutputTree::create_file(std::string_view remainder) {
    form_target(remainder);
    std::size_t depth = ends_.size() - 1;
    // A remainder of only "." and empty components names the destination
    // itself; its empty name gets the host's refusal.
    auto parent = folder(depth == 0 ? 0 : depth - 1);
    if (!parent) return std::unexpected(parent.error());
    std::string_view name = depth == 0 ? std::string_view{} : components(depth - 1, depth);
    auto file = opening(*parent, [&](platform::Directory& at) { return at.create_file(name); });
    if (!file) return fail(IoFailure::Host, file.error().text());
    return std::move(*file);
}

}  // namespace quillet
