#include "module/call_frame.hpp"

#include <cstring>

#include "module/binding_messages.hpp"
#include "module/classes.hpp"
#include "module/conversions.hpp"
#include "module/error_mapping.hpp"

namespace quillet::module {
namespace {

constexpr std::size_t kNoParam = kMaxParams;

std::size_t find_param(const Descriptor& d, PyObject* key) {
    if (!PyUnicode_Check(key)) return kNoParam;
    Py_ssize_t size;
    const char* name = PyUnicode_AsUTF8AndSize(key, &size);
    if (!name) {
        PyErr_Clear();
        return kNoParam;
    }
    for (std::size_t i = 0; i < d.params.size(); ++i)
        if (std::strlen(d.params[i].name) == static_cast<std::size_t>(size) &&
            std::memcmp(d.params[i].name, name, static_cast<std::size_t>(size)) == 0)
            return i;
    return kNoParam;
}

// Fills one slot per parameter from the positional and keyword arguments.
// The slots hold references, so a later conversion that runs Python code
// cannot free an argument still to be converted.
bool bind(const Descriptor& d, PyObject* args, PyObject* kwargs, std::array<Ref, kMaxParams>& slots) {
    Py_ssize_t given = args ? PyTuple_Size(args) : 0;
    if (static_cast<std::size_t>(given) > d.params.size()) {
        raise_too_many_positional(d, static_cast<std::size_t>(given));
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i) slots[i] = Ref::borrow(PyTuple_GetItem(args, i));

    if (kwargs) {
        Py_ssize_t position = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &position, &key, &value)) {
            std::size_t index = find_param(d, key);
            if (index == kNoParam) {
                raise_unexpected_keyword(d, key);
                return false;
            }
            if (slots[index]) {
                raise_multiple_values(d, d.params[index].name);
                return false;
            }
            slots[index] = Ref::borrow(value);
        }
    }

    bool filled[kMaxParams];
    bool missing = false;
    for (std::size_t i = 0; i < d.params.size(); ++i) {
        filled[i] = static_cast<bool>(slots[i]);
        missing |= i < d.required && !filled[i];
    }
    if (missing) raise_missing(d, filled);
    return !missing;
}

}  // namespace

bool convert_arguments(const Descriptor& d, PyObject* args, PyObject* kwargs, Args& out) {
    std::array<Ref, kMaxParams> slots;
    if (!bind(d, args, kwargs, slots)) return false;

    for (std::size_t i = 0; i < d.params.size(); ++i) {
        PyObject* object = slots[i].get();
        auto& value = out.values_[i];
        bool ok = true;
        switch (d.params[i].kind) {
            case ParamKind::Text:
                ok = convert_text(object, value.emplace<std::string>());
                break;
            case ParamKind::Bytes:
                ok = convert_bytes(object, value.emplace<std::span<const std::byte>>());
                break;
            case ParamKind::TextList:
                ok = convert_text_list(object, value.emplace<TextList>());
                break;
            case ParamKind::OptionalTextList:
                if (object && object != Py_None) ok = convert_text_list(object, value.emplace<TextList>());
                break;
            case ParamKind::OptionalFlag:
                if (object && object != Py_None) ok = convert_flag(object, value.emplace<bool>());
                break;
            case ParamKind::PermissionsObject:
                ok = is_permissions(object);
                if (ok) value = &permissions_record(object);
                else raise_wrong_type(object, "Permissions");
                break;
        }
        if (!ok) {
            wrap_conversion_error(d.params[i].name);
            return false;
        }
        // Viewed objects stay alive for the call through this reference.
        out.holds_[i] = std::move(slots[i]);
    }
    return true;
}

PyObject* outcome_to_python(Outcome&& outcome) {
    if (!outcome) return raise_failure(outcome.error());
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

PyObject* run_call(const Descriptor& descriptor, Outcome (*operation)(Args&), PyObject* args,
                   PyObject* kwargs) noexcept {
    try {
        Args converted;
        if (!convert_arguments(descriptor, args, kwargs, converted)) return nullptr;
        return outcome_to_python(operation(converted));
    } catch (const std::exception& e) {
        return raise_internal_failure(e.what());
    } catch (...) {
        return raise_internal_failure(nullptr);
    }
}

}  // namespace quillet::module
