// The call frame: every call from Python binds its arguments to a callable's
// descriptor, converts each into a native value of the parameter's kind, runs
// one operation over those values and converts the outcome back. Only this
// layer sees interpreter objects; operations get `Args` and return `Outcome`.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "module/outcome.hpp"
#include "module/ref.hpp"
#include "module/text_views.hpp"
#include "permissions/permissions.hpp"

namespace quillet::module {

enum class ParamKind : std::uint8_t {
    Text,              // str, viewed as UTF-8
    Bytes,             // bytes, viewed in place
    TextList,          // a sequence of str that is not itself a str
    PermissionsObject, // a Permissions instance, borrowed read-only
    OptionalTextList,  // None, or as TextList
    OptionalFlag,      // None, a bool, or a numpy boolean scalar
};

struct ParamSpec {
    const char* name;
    ParamKind kind;
};

inline constexpr std::size_t kMaxParams = 4;

struct Descriptor {
    const char* display_name;  // "is_path_allowed()", "Permissions.__new__()"
    std::span<const ParamSpec> params;
    std::size_t required;  // the first `required` parameters must be given
};

// The converted arguments of one call, by parameter position. Texts, byte
// strings and records are viewed in place, not copied: the objects they live
// in are held by a reference for the whole call, and none of them can change.
class Args {
public:
    std::string_view text(std::size_t i) const { return std::get<std::string_view>(values_[i]); }
    std::span<const std::byte> bytes(std::size_t i) const { return std::get<std::span<const std::byte>>(values_[i]); }
    std::span<const std::string_view> texts(std::size_t i) const { return std::get<TextViews>(values_[i]).views(); }
    const Permissions& permissions(std::size_t i) const { return *std::get<const Permissions*>(values_[i]); }
    bool flag(std::size_t i) const { return std::get<bool>(values_[i]); }
    // False for an optional parameter left out or given as None.
    bool present(std::size_t i) const { return !std::holds_alternative<std::monostate>(values_[i]); }

private:
    friend class ArgumentConverter;
    std::array<std::variant<std::monostate, std::string_view, std::span<const std::byte>, TextViews,
                            const Permissions*, bool>,
               kMaxParams>
        values_;
    std::array<Ref, kMaxParams> holds_;
};

// Binds the arguments of a call to the descriptor and converts every
// parameter. Positional arguments come as an array; keywords either as the
// names tuple of a vectorcall (values after the positional ones) or as a
// dictionary. On failure returns false with the Python exception set.
bool convert_arguments(const Descriptor& descriptor, PyObject* const* positional, std::size_t count,
                       PyObject* keyword_names, PyObject* keyword_dict, Args& out);

// Turns an operation's outcome into a new Python object, or raises.
PyObject* outcome_to_python(Outcome&& outcome);

// A whole call: bind, convert, run, convert back; never lets a C++ exception
// through.
PyObject* run_call(const Descriptor& descriptor, Outcome (*operation)(Args&), PyObject* const* args,
                   Py_ssize_t count, PyObject* keyword_names) noexcept;

}  // namespace quillet::module
