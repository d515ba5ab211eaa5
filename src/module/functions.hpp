// The module's nine functions, in registration order: one row each, with the
// parameter names, the lock policy and the operation, which maps the
// subsystem's error values to the Python exceptions they raise. Adding a
// function is adding a row.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "extract/archive_error.hpp"
#include "extract/extract.hpp"
#include "extract/integrity.hpp"
#include "lockfile/lockfile_files.hpp"
#include "module/function_row.hpp"
#include "permissions/allow_list.hpp"
#include "permissions/budget.hpp"
#include "version/resolve.hpp"

namespace quillet::module {

// Below these sizes the work is shorter than a lock release could cost
// (hashing 2 KiB takes about 3 µs; resolving takes about 10 ns an entry).
inline constexpr std::size_t kReleaseFromBytes = 2048;
inline constexpr std::size_t kReleaseFromVersions = 256;

inline constexpr std::tuple kFunctions{
    // Records and allow-lists are short: these never release the lock.
    row("check_permission_budget", {"budget", "skill_perms", "skill_name"}, KeepLock{},
        [](const Permissions& budget, const Permissions& skill_perms, Text skill_name) -> Result<None> {
            auto checked = check_permission_budget(budget, skill_perms, skill_name);
            if (!checked) return fail(ErrorClass::PermissionError, std::move(checked.error()));
            return None{};
        }),
    row("collect_permission_violations", {"budget", "skill_perms", "skill_name"}, KeepLock{},
        [](const Permissions& budget, const Permissions& skill_perms, Text skill_name) {
            return collect_permission_violations(budget, skill_perms, skill_name);
        }),
    row("is_domain_allowed", {"domain", "allowed_domains"}, KeepLock{},
        [](Text domain, Texts allowed_domains) { return is_domain_allowed(domain, allowed_domains); }),
    row("is_path_allowed", {"requested_path", "allowed_paths"}, KeepLock{},
        [](Text requested_path, Texts allowed_paths) { return is_path_allowed(requested_path, allowed_paths); }),

    row("verify_integrity", {"data", "expected_integrity"},
        [](Bytes data, Text) { return data.size() >= kReleaseFromBytes; },
        [](Bytes data, Text expected_integrity) -> Result<std::string> {
            auto verified = verify_integrity(data, expected_integrity);
            if (!verified) return fail(ErrorClass::ValueError, archive_error_message(verified.error()));
            return std::move(*verified);
        }),
    row("extract_tarball", {"data", "dest"}, ReleaseLock{},
        [](Bytes data, Text dest) -> Result<std::vector<std::string>> {
            auto written = extract_archive(data, dest);
            if (!written) return fail(ErrorClass::OSError, archive_error_message(written.error()));
            return std::move(*written);
        }),
    // `available` is converted in full before `range` is looked at, so a bad
    // item raises even when the range would not parse.
    row("resolve_version", {"available", "range"},
        [](Texts available, Text) { return available.size() >= kReleaseFromVersions; },
        [](Texts available, Text range) { return resolve_version(available, range); }),
    row("read_lockfile", {"path"}, ReleaseLock{},
        [](Text path) -> Result<std::string> {
            auto text = read_lockfile(path);
            if (!text) return fail(ErrorClass::OSError, std::move(text.error()));
            return std::move(*text);
        }),
    row("write_lockfile", {"path", "json_content"}, ReleaseLock{},
        [](Text path, Text json_content) -> Result<None> {
            auto written = write_lockfile(path, json_content);
            if (!written) {
                bool invalid = written.error().kind == LockfileWriteError::Kind::InvalidDocument;
                return fail(invalid ? ErrorClass::ValueError : ErrorClass::OSError, std::move(written.error().text));
            }
            return None{};
        }),
};

}  // namespace quillet::module
