// Binds the package-archive operations: integrity mismatches raise
// ValueError, every extraction failure raises OSError, each with the
// ArchiveError's message.
#include "extract/archive_error.hpp"
#include "extract/extract.hpp"
#include "extract/integrity.hpp"
#include "module/operations.hpp"

namespace quillet::module {

Outcome op_verify_integrity(Args& args) {
    auto verified = verify_integrity(args.bytes(0), args.text(1));
    if (!verified) return fail(ErrorClass::ValueError, archive_error_message(verified.error()));
    return std::move(*verified);
}

Outcome op_extract_tarball(Args& args) {
    auto written = extract_archive(args.bytes(0), args.text(1));
    if (!written) return fail(ErrorClass::OSError, archive_error_message(written.error()));
    return TextList(std::move(*written));
}

}  // namespace quillet::module
