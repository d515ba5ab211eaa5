// The module's nine functions, in registration order: one row each, with the
// parameter names, the lock policy and the operation, which names the Python
// exception class its error values raise. Adding a function is adding a row.
#pragma once

#include <chrono>
#include <cstddef>

#include "extract/extract.hpp"
#include "extract/integrity.hpp"
#include "lockfile/lockfile_files.hpp"
#include "module/function_row.hpp"
#include "module/raising.hpp"
#include "permissions/allow_list.hpp"
#include "permissions/budget.hpp"
#include "version/resolve.hpp"
#include "version/resolve_cost.hpp"

namespace quillet::module {

// Below this size verify_integrity keeps the lock. It is a judgement, not a
// measured crossover: hashing 1 KB takes 2.3 µs in all in the README's
// benchmarks, about a hundred times what an uncontended release costs, and
// shorter work gives other threads too little time to be worth a wait for
// the lock.
inline constexpr std::size_t kReleaseFromBytes = 2048;

// resolve_version keeps the lock for work that can take up to this long
// whatever the texts hold: lists of some ten thousand versions and a range
// of a term or two (most resolve in a tenth of that). A release would cost
// it more: its list must then be made safe from other threads first (its
// items held, or copied as they are converted), and the lock waited for
// again after.
inline constexpr std::chrono::nanoseconds kResolveWithLockUpTo = std::chrono::milliseconds(1);

inline constexpr std::tuple kFunctions{
    // Records and allow-lists are short: these never release the lock.
    row("check_permission_budget", {"budget", "skill_perms", "skill_name"}, KeepLock{},
        raises(ErrorClass::PermissionError, check_permission_budget)),
    row("collect_permission_violations", {"budget", "skill_perms", "skill_name"}, KeepLock{},
        collect_permission_violations),
    row("is_domain_allowed", {"domain", "allowed_domains"}, KeepLock{},
        [](Text domain, Texts allowed_domains) { return is_domain_allowed(domain, allowed_domains); }),
    row("is_path_allowed", {"requested_path", "allowed_paths"}, KeepLock{},
        [](Text requested_path, Texts allowed_paths) { return is_path_allowed(requested_path, allowed_paths); }),

    row("verify_integrity", {"data", "expected_integrity"},
        [](Bytes data, Text) { return data.size() >= kReleaseFromBytes; },
        raises(ErrorClass::ValueError, verify_integrity)),
    row("extract_tarball", {"data", "dest"}, ReleaseLock{}, raises(ErrorClass::OSError, extract_archive)),
    // `available` is converted in full before `range` is looked at, so a bad
    // item raises even when the range would not parse.
    row("resolve_version", {"available", "range"},
        [](Texts available, Text range) { return resolution_may_exceed(available, range, kResolveWithLockUpTo); },
        resolve_version),
    row("read_lockfile", {"path"}, ReleaseLock{}, raises(ErrorClass::OSError, read_lockfile)),
    // An invalid document and a file failure raise different classes.
    row("write_lockfile", {"path", "json_content"}, ReleaseLock{},
        [](Text path, Text json_content) -> Result<None> {
            auto written = write_lockfile(path, json_content);
            if (written) return None{};
            bool invalid = written.error().kind == LockfileWriteError::Kind::InvalidDocument;
            return fail(invalid ? ErrorClass::ValueError : ErrorClass::OSError, error_text(std::move(written.error())));
        }),
};

}  // namespace quillet::module
