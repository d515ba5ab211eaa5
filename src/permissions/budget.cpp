/*
 * Runs one walk over a skill's requests against the budget, and a callback decides what happens to
 * each refusal. The check keeps the first refusal's message and stops the walk, while the
 * collector records every violation and goes on. Absent lists read as empty, so an absent skill
 * list requests nothing and an absent budget list allows nothing.
 */
#include "permissions/budget.hpp"

#include "permissions/allow_list.hpp"

namespace quillet {
namespace {

// An absent list is read as this empty one, so the loops below need no null checks.
const TextList kNothing;

const TextList& or_nothing(const TextList* list) { return list ? *list : kNothing; }

// Walks the requested items in evaluation order and hands each refused one to
// `refuse`, which returns false to stop the walk.
template <typename Refuse>
void evaluate(const Permissions& budget, const Permissions& skill, Refuse&& refuse) {
    // Subprocess is refused only when the skill asks for it and the budget does not grant it;
    // absent reads as false on both sides.
    if (skill.subprocess.value_or(false) && !budget.subprocess.value_or(false))
        if (!refuse("subprocess", std::string_view("true"))) return;

    for (const std::string& domain : or_nothing(skill.network_outbound()))
        if (!is_domain_allowed(domain, or_nothing(budget.network_outbound())))
            if (!refuse("network.outbound", std::string_view(domain))) return;

    for (const std::string& path : or_nothing(skill.filesystem_read()))
        if (!is_path_allowed(path, or_nothing(budget.filesystem_read())))
            if (!refuse("filesystem.read", std::string_view(path))) return;

    for (const std::string& path : or_nothing(skill.filesystem_write()))
        if (!is_path_allowed(path, or_nothing(budget.filesystem_write())))
            if (!refuse("filesystem.write", std::string_view(path))) return;
}

// The user-facing refusal text of one violation.
std::string violation_message(const PermissionViolation& v) {
    const std::string& who = v.skill_name;
    if (v.violation_type == "subprocess")
        return "Permission denied: " + who + " requires subprocess access, but project budget does not allow it";
    // Any type other than the first three falls through to the write wording; evaluate only ever
    // passes the four known types.
    std::string_view what = v.violation_type == "network.outbound"  ? "network access to \""
                            : v.violation_type == "filesystem.read" ? "filesystem read access to \""
                                                                    : "filesystem write access to \"";
    return "Permission denied: " + who + " requests " + std::string(what) + v.requested +
           "\", which is not in the project's permission budget";
}

}  // namespace

std::expected<void, std::string> check_permission_budget(const Permissions& budget, const Permissions& skill_perms,
                                                         std::string_view skill_name) {
    std::string refusal;
    evaluate(budget, skill_perms, [&](std::string_view type, std::string_view requested) {
        refusal = violation_message({std::string(skill_name), std::string(type), std::string(requested)});
        return false;
    });
    // An empty refusal means no violation was found. violation_message always returns non-empty
    // text, so this test cannot mistake a violation for none.
    if (!refusal.empty()) return std::unexpected(std::move(refusal));
    return {};
}

std::vector<PermissionViolation> collect_permission_violations(const Permissions& budget,
                                                               const Permissions& skill_perms,
                                                               std::string_view skill_name) {
    std::vector<PermissionViolation> violations;
    evaluate(budget, skill_perms, [&](std::string_view type, std::string_view requested) {
        // Returning true keeps the walk going, so a skill asking for two unlisted domains yields
        // two violations, in request order.
        violations.push_back({std::string(skill_name), std::string(type), std::string(requested)});
        return true;
    });
    return violations;
}

}  // namespace quillet
