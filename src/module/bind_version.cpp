#include "module/operations.hpp"
#include "version/resolve.hpp"

namespace quillet::module {

// `available` has been converted in full before `range` is looked at, so a
// bad item raises even when the range would not parse.
Outcome op_resolve_version(Args& args) { return resolve_version(args.texts(0), args.text(1)); }

}  // namespace quillet::module
