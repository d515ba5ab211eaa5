// read_lockfile and write_lockfile: every failure of reading is an OSError;
// writing reports an invalid document as ValueError and a file failure as OSError.
#include "lockfile/lockfile_files.hpp"
#include "module/operations.hpp"

namespace quillet::module {

Outcome op_read_lockfile(Args& args) {
    auto text = read_lockfile(args.text(0));
    if (!text) return fail(ErrorClass::OSError, std::move(text.error()));
    return Value(std::move(*text));
}

Outcome op_write_lockfile(Args& args) {
    auto written = write_lockfile(args.text(0), args.text(1));
    if (!written) {
        auto error_class = written.error().kind == LockfileWriteError::Kind::InvalidDocument ? ErrorClass::ValueError
                                                                                             : ErrorClass::OSError;
        return fail(error_class, std::move(written.error().text));
    }
    return Value(NoneValue{});
}

}  // namespace quillet::module
