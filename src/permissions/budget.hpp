// The comparison of a skill's requested permissions with a project's budget.
// One evaluation, in a fixed order (subprocess, network, read, write), serves
// both the stop-at-first check and the collect-everything report.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/permissions.hpp"

namespace quillet {

struct PermissionViolation {
    std::string skill_name;
    std::string violation_type;  // "subprocess", "network.outbound", "filesystem.read", "filesystem.write"
    std::string requested;
};

// The first requested item outside the budget, as its refusal text.
std::expected<void, std::string> check_permission_budget(const Permissions& budget, const Permissions& skill_perms,
                                                         std::string_view skill_name);

// Every requested item outside the budget, in evaluation order.
std::vector<PermissionViolation> collect_permission_violations(const Permissions& budget,
                                                               const Permissions& skill_perms,
                                                               std::string_view skill_name);

}  // namespace quillet
