#include "module/operations.hpp"

namespace quillet::module {

Outcome op_verify_integrity(Args&) { return fail(ErrorClass::NotImplemented, "not implemented yet"); }

Outcome op_extract_tarball(Args&) { return fail(ErrorClass::NotImplemented, "not implemented yet"); }

}  // namespace quillet::module
