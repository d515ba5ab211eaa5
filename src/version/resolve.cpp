// Version resolution in one pass over the published versions. Each entry is
// parsed into a view of its own text (no allocation), compared with the best
// so far (cheap: usually the numbers decide) and only then matched against
// the range. Nothing is formatted but the winner.
#include "version/resolve.hpp"

#include "version/version_parse.hpp"

namespace quillet {

std::optional<std::size_t> find_best_match(std::span<const std::string> available, const VersionRange& range) noexcept {
    std::optional<std::size_t> best_index;
    VersionView best;
    for (std::size_t i = 0; i < available.size(); ++i) {
        auto version = parse_version_view(available[i]);
        if (!version) continue;
        // Not above the best: it cannot win, whether it matches or not.
        if (best_index && *version <= best) continue;
        if (!range_matches(range, *version)) continue;
        best = *version;
        best_index = i;
    }
    return best_index;
}

std::optional<std::string> resolve_version(std::span<const std::string> available, std::string_view range_text) {
    auto range = parse_range(range_text);
    if (!range) return std::nullopt;
    auto best_index = find_best_match(available, *range);
    if (!best_index) return std::nullopt;
    // The canonical text of a parsed version is the very text it was parsed
    // from, so the winning entry is returned as it stands.
    return available[*best_index];
}

}  // namespace quillet
