#include "module/operations.hpp"

namespace quillet::module {

Outcome op_read_lockfile(Args&) { return fail(ErrorClass::NotImplemented, "not implemented yet"); }

Outcome op_write_lockfile(Args&) { return fail(ErrorClass::NotImplemented, "not implemented yet"); }

}  // namespace quillet::module
