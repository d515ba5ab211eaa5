/*
 * Turns one call into a native one. bind places positional and keyword arguments into one
 * reference slot per parameter. ArgumentConverter turns each slot into its native value in Args.
 * The operation runs over those values, and outcome_to_python turns its result or Failure into a
 * Python object or a raised exception. run_call drives these steps in that order and maps any C++
 * exception escaping them to the internal-failure exception, so none reaches the interpreter.
 */
#include "module/call_frame.hpp"

#include <cstring>

#include "module/binding_messages.hpp"
#include "module/classes.hpp"
#include "module/conversions.hpp"
#include "module/error_mapping.hpp"

namespace quillet::module {
namespace {

// kMaxParams is past every valid parameter index, so it can mark a key that names no parameter.
constexpr std::size_t kNoParam = kMaxParams;

std::size_t find_param(const Descriptor& d, PyObject* key) {
    if (!PyUnicode_Check(key)) return kNoParam;
    Py_ssize_t size;
    // A key that is not a str, or has no UTF-8 form, matches nothing and is then reported as an
    // unexpected keyword; the encoding error is cleared so that report replaces it.
    const char* name = PyUnicode_AsUTF8AndSize(key, &size);
    if (!name) {
        PyErr_Clear();
        return kNoParam;
    }
    // Lengths are compared before bytes, so a key "path" does not match a parameter named "paths".
    for (std::size_t i = 0; i < d.params.size(); ++i)
        if (std::strlen(d.params[i].name) == static_cast<std::size_t>(size) &&
            std::memcmp(d.params[i].name, name, static_cast<std::size_t>(size)) == 0)
            return i;
    return kNoParam;
}

using Slots = std::array<Ref, kMaxParams>;

bool bind_keyword(const Descriptor& d, PyObject* key, PyObject* value, Slots& slots) {
    std::size_t index = find_param(d, key);
    if (index == kNoParam) {
        raise_unexpected_keyword(d, key);
        return false;
    }
    // A filled slot, whether from a positional argument or an earlier keyword, means the parameter
    // was given twice.
    if (slots[index]) {
        raise_multiple_values(d, d.params[index].name);
        return false;
    }
    slots[index] = Ref::borrow(value);
    return true;
}

// Fills one slot per parameter. The slots hold references, so a conversion
// that runs Python code cannot free an argument still to be converted.
bool bind(const Descriptor& d, PyObject* const* positional, std::size_t count, PyObject* keyword_names,
          PyObject* keyword_dict, Slots& slots) {
    // Too many positionals are refused before any slot is filled; for example, 4 given to 3
    // parameters.
    if (count > d.params.size()) {
        raise_too_many_positional(d, count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) slots[i] = Ref::borrow(positional[i]);

    if (keyword_names) {
        Py_ssize_t n = PyTuple_Size(keyword_names);
        // In a vectorcall the keyword values follow the positionals in the same array, so the
        // value of the k-th name is at count + k.
        for (Py_ssize_t k = 0; k < n; ++k)
            if (!bind_keyword(d, PyTuple_GetItem(keyword_names, k), positional[count + k], slots)) return false;
    } else if (keyword_dict) {
        Py_ssize_t position = 0;
        PyObject *key, *value;
        // PyDict_Next yields borrowed keys and values, which bind_keyword borrows into the slots.
        while (PyDict_Next(keyword_dict, &position, &key, &value))
            if (!bind_keyword(d, key, value, slots)) return false;
    }

    bool filled[kMaxParams];
    bool missing = false;
    // Scans every parameter before raising, so that one message can list all the missing required
    // ones and not just the first.
    for (std::size_t i = 0; i < d.params.size(); ++i) {
        filled[i] = static_cast<bool>(slots[i]);
        missing |= i < d.required && !filled[i];
    }
    if (missing) raise_missing(d, filled);
    return !missing;
}

}  // namespace

// Moves each bound slot into Args. values_ gets the native value. For text, bytes and Permissions,
// the slot's reference moves into holds_, so the viewed object lives as long as out.
class ArgumentConverter {
public:
    // Converts one bound argument (null for an optional one left out).
    static bool convert(ParamKind kind, Ref& slot, Args& out, std::size_t i) {
        PyObject* object = slot.get();
        auto& value = out.values_[i];
        Ref& hold = out.holds_[i];
        switch (kind) {
            case ParamKind::Text:
                hold = std::move(slot);
                return convert_text(object, value.emplace<std::string_view>());
            case ParamKind::Bytes:
                hold = std::move(slot);
                return convert_bytes(object, value.emplace<std::span<const std::byte>>());
            case ParamKind::OptionalTextList:
                // None and an omitted argument both return true without storing a value.
                if (!object || object == Py_None) return true;
                // A given value goes on to the TextList conversion.
                [[fallthrough]];
            case ParamKind::TextList:
                return convert_text_list(object, value.emplace<TextViews>());
            case ParamKind::OptionalFlag:
                if (!object || object == Py_None) return true;
                return convert_flag(object, value.emplace<bool>());
            case ParamKind::PermissionsObject:
                // The record is reached through a reference into the instance, so the instance's
                // reference moves into holds_ to keep it alive while the record is used.
                if (!is_permissions(object)) {
                    raise_wrong_type(object, "Permissions");
                    return false;
                }
                hold = std::move(slot);
                value = &permissions_record(object);
                return true;
        }
        return false;
    }
};

bool convert_arguments(const Descriptor& d, PyObject* const* positional, std::size_t count, PyObject* keyword_names,
                       PyObject* keyword_dict, Args& out) {
    Slots slots;
    if (!bind(d, positional, count, keyword_names, keyword_dict, slots)) return false;
    // Converts in parameter order and stops at the first failure, then names that parameter in the
    // error through wrap_conversion_error.
    for (std::size_t i = 0; i < d.params.size(); ++i) {
        if (!ArgumentConverter::convert(d.params[i].kind, slots[i], out, i)) {
            wrap_conversion_error(d.params[i].name);
            return false;
        }
    }
    return true;
}

PyObject* outcome_to_python(Outcome&& outcome) {
    // A Failure becomes the Python exception its class names, and null is returned with that
    // exception raised.
    if (!outcome) return raise_failure(outcome.error());
    // Has one overload per alternative of the outcome's variant; each returns a new reference, or
    // null with an error set.
    struct ToPython {
        PyObject* operator()(NoneValue) const { Py_RETURN_NONE; }
        PyObject* operator()(bool value) const { return PyBool_FromLong(value); }
        PyObject* operator()(const std::string& text) const { return text_to_python(text); }
        PyObject* operator()(const std::optional<std::string>& text) const {
            if (!text) Py_RETURN_NONE;
            return text_to_python(*text);
        }
        PyObject* operator()(const TextList& texts) const { return texts_to_python(texts); }
        PyObject* operator()(std::vector<PermissionViolation>& violations) const {
            Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(violations.size())));
            if (!list) return raise_null_object();
            // PyList_SetItem steals each item. If a later item fails, the Ref frees the list along
            // with the items already placed.
            for (std::size_t i = 0; i < violations.size(); ++i) {
                PyObject* item = new_violation(std::move(violations[i]));
                if (!item) return nullptr;
                PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
            }
            return list.release();
        }
    };
    return std::visit(ToPython{}, *outcome);
}

PyObject* run_call(const Descriptor& descriptor, Outcome (*operation)(Args&), PyObject* const* args,
                   Py_ssize_t count, PyObject* keyword_names) noexcept {
    try {
        Args converted;
        // Keywords arrive here only as a vectorcall names tuple, so the dictionary form is passed
        // as null.
        if (!convert_arguments(descriptor, args, static_cast<std::size_t>(count), keyword_names, nullptr, converted))
            return nullptr;
        return outcome_to_python(operation(converted));
    } catch (const std::exception& e) {
        return raise_internal_failure(e.what());
    } catch (...) {
        return raise_internal_failure(nullptr);
    }
}

}  // namespace quillet::module
