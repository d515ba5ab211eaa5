// The operation behind each module function: native values in (Args), an
// Outcome out. Each subsystem's operations are bound in its own bind_*.cpp.
#pragma once

#include "module/call_frame.hpp"

namespace quillet::module {

Outcome op_check_permission_budget(Args& args);
Outcome op_collect_permission_violations(Args& args);
Outcome op_is_domain_allowed(Args& args);
Outcome op_is_path_allowed(Args& args);
Outcome op_verify_integrity(Args& args);
Outcome op_extract_tarball(Args& args);
Outcome op_resolve_version(Args& args);
Outcome op_read_lockfile(Args& args);
Outcome op_write_lockfile(Args& args);

}  // namespace quillet::module
