// Fuzz target: range and version parsing, matching, order and resolution.
// Input: the first line is a range, every further line a version candidate.
// Besides "no crash", it checks the laws the rest of the system relies on:
// the order is antisymmetric and calls two versions equal only when their
// texts are (so resolution can answer with the winning entry's own text),
// and resolution (with its shortcuts) picks what the plain definition picks:
// the greatest version that the range matches.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "version/range.hpp"
#include "version/resolve.hpp"
#include "version/version.hpp"
#include "version/version_parse.hpp"

#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    while (!input.empty()) {
        auto end = input.find('\n');
        lines.push_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    if (lines.empty()) return 0;

    auto range = quillet::parse_range(lines[0]);
    std::vector<quillet::SemanticVersion> versions;
    std::vector<std::string_view> texts;  // each version's line
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto version = quillet::parse_version(lines[i]);
        if (!version) continue;
        versions.push_back(*version);
        texts.push_back(lines[i]);
    }
    for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
        auto forward = versions[i] <=> versions[i + 1];
        auto backward = versions[i + 1] <=> versions[i];
        require((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0));
        require((forward == 0) == (texts[i] == texts[i + 1]));
    }
    std::vector<std::string_view> available(lines.begin() + 1, lines.end());
    auto chosen = quillet::resolve_version(available, lines[0]);
    require(!chosen || range.has_value());
    if (!range) return 0;
    std::optional<quillet::SemanticVersion> best;
    if (chosen) {
        auto parsed = quillet::parse_version(*chosen);  // views *chosen, which outlives it
        require(parsed && quillet::range_matches(*range, *parsed));
        best = *parsed;
    }
    for (const auto& version : versions)
        if (quillet::range_matches(*range, version)) require(best && version <= *best);
    return 0;
}
