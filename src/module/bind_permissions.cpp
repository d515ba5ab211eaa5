/*
 * Binds the permission checks: a failed budget check raises PermissionError with its message and
 * otherwise returns None, while the violation collector and the domain and path allow-list tests
 * return their results as they stand.
 */
#include "module/operations.hpp"
#include "permissions/allow_list.hpp"
#include "permissions/budget.hpp"

namespace quillet::module {

Outcome op_check_permission_budget(Args& args) {
    auto checked = check_permission_budget(args.permissions(0), args.permissions(1), args.text(2));
    if (!checked) return fail(ErrorClass::PermissionError, std::move(checked.error()));
    return NoneValue{};
}

Outcome op_collect_permission_violations(Args& args) {
    return collect_permission_violations(args.permissions(0), args.permissions(1), args.text(2));
}

Outcome op_is_domain_allowed(Args& args) { return is_domain_allowed(args.text(0), args.texts(1)); }

Outcome op_is_path_allowed(Args& args) { return is_path_allowed(args.text(0), args.texts(1)); }

}  // namespace quillet::module
