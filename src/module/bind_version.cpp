#include "module/operations.hpp"

namespace quillet::module {

Outcome op_resolve_version(Args&) { return fail(ErrorClass::NotImplemented, "not implemented yet"); }

}  // namespace quillet::module
