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
#include <variant>

#include "module/outcome.hpp"
#include "module/ref.hpp"
#include "permissions/permissions.hpp"

namespace quillet::module {

enum class ParamKind : std::uint8_t {
    Text,              // str, copied as UTF-8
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

// The converted arguments of one call, by parameter position. Objects viewed
// in place (bytes, Permissions) are held by a reference for the whole call.
class Args {
public:
    const std::string& text(std::size_t i) const { return std::get<std::string>(values_[i]); }
    std::span<const std::byte> bytes(std::size_t i) const { return std::get<std::span<const std::byte>>(values_[i]); }
    const TextList& texts(std::size_t i) const { return std::get<TextList>(values_[i]); }
    const Permissions& permissions(std::size_t i) const { return *std::get<const Permissions*>(values_[i]); }
    bool flag(std::size_t i) const { return std::get<bool>(values_[i]); }
    // False for an optional parameter left out or given as None.
    bool present(std::size_t i) const { return !std::holds_alternative<std::monostate>(values_[i]); }
    TextList take_texts(std::size_t i) { return std::move(std::get<TextList>(values_[i])); }

private:
    friend bool convert_arguments(const Descriptor&, PyObject*, PyObject*, Args&);
    std::array<std::variant<std::monostate, std::string, std::span<const std::byte>, TextList, const Permissions*, bool>,
               kMaxParams>
        values_;
    std::array<Ref, kMaxParams> holds_;
};

// Binds `args`/`kwargs` to the descriptor and converts every parameter. On
// failure returns false with the Python exception set.
bool convert_arguments(const Descriptor& descriptor, PyObject* args, PyObject* kwargs, Args& out);

// Turns an operation's outcome into a new Python object, or raises.
PyObject* outcome_to_python(Outcome&& outcome);

// A whole call: bind, convert, run, convert back; never lets a C++ exception
// through.
PyObject* run_call(const Descriptor& descriptor, Outcome (*operation)(Args&), PyObject* args,
                   PyObject* kwargs) noexcept;

}  // namespace quillet::module
