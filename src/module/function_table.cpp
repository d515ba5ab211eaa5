// One row per module function: name, documentation (its text signature),
// parameter descriptor and operation. Adding a function is adding a row.
#include "module/function_table.hpp"

#include <array>
#include <utility>

#include "module/operations.hpp"

namespace quillet::module {
namespace {

using K = ParamKind;

struct FunctionRow {
    const char* name;
    const char* doc;
    Descriptor descriptor;
    Outcome (*operation)(Args&);
};

constexpr ParamSpec kBudgetParams[] = {
    {"budget", K::PermissionsObject}, {"skill_perms", K::PermissionsObject}, {"skill_name", K::Text}};
constexpr ParamSpec kDomainParams[] = {{"domain", K::Text}, {"allowed_domains", K::TextList}};
constexpr ParamSpec kPathParams[] = {{"requested_path", K::Text}, {"allowed_paths", K::TextList}};
constexpr ParamSpec kIntegrityParams[] = {{"data", K::Bytes}, {"expected_integrity", K::Text}};
constexpr ParamSpec kExtractParams[] = {{"data", K::Bytes}, {"dest", K::Text}};
constexpr ParamSpec kResolveParams[] = {{"available", K::TextList}, {"range", K::Text}};
constexpr ParamSpec kReadParams[] = {{"path", K::Text}};
constexpr ParamSpec kWriteParams[] = {{"path", K::Text}, {"json_content", K::Text}};

#define QUILLET_ROW(name, signature, params, operation) \
    FunctionRow { #name, #name signature "\n--\n\n", {#name "()", params, std::size(params)}, operation }

constexpr FunctionRow kFunctions[] = {
    QUILLET_ROW(check_permission_budget, "(budget, skill_perms, skill_name)", kBudgetParams,
                op_check_permission_budget),
    QUILLET_ROW(collect_permission_violations, "(budget, skill_perms, skill_name)", kBudgetParams,
                op_collect_permission_violations),
    QUILLET_ROW(is_domain_allowed, "(domain, allowed_domains)", kDomainParams, op_is_domain_allowed),
    QUILLET_ROW(is_path_allowed, "(requested_path, allowed_paths)", kPathParams, op_is_path_allowed),
    QUILLET_ROW(verify_integrity, "(data, expected_integrity)", kIntegrityParams, op_verify_integrity),
    QUILLET_ROW(extract_tarball, "(data, dest)", kExtractParams, op_extract_tarball),
    QUILLET_ROW(resolve_version, "(available, range)", kResolveParams, op_resolve_version),
    QUILLET_ROW(read_lockfile, "(path)", kReadParams, op_read_lockfile),
    QUILLET_ROW(write_lockfile, "(path, json_content)", kWriteParams, op_write_lockfile),
};

#undef QUILLET_ROW

// Entry points take the vectorcall convention: positional arguments as an
// array and keyword names as a tuple, with no tuple or dict built per call.
template <std::size_t I>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* keyword_names) {
    return run_call(kFunctions[I].descriptor, kFunctions[I].operation, args, count, keyword_names);
}

template <std::size_t... I>
std::array<PyMethodDef, sizeof...(I)> make_definitions(std::index_sequence<I...>) {
    return {PyMethodDef{kFunctions[I].name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<I>)),
                        METH_FASTCALL | METH_KEYWORDS, kFunctions[I].doc}...};
}

auto definitions = make_definitions(std::make_index_sequence<std::size(kFunctions)>{});

}  // namespace

std::span<PyMethodDef> function_definitions() { return definitions; }

}  // namespace quillet::module
