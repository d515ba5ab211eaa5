/*
 * Binds one call's arguments to an operation's parameter slots by the names in its Descriptor.
 * Positional values fill the first slots and the rest start null. Keywords then fill slots by
 * name, either from a names tuple whose values follow the positionals in the same array, or else
 * from a dict. An unknown name or an already filled slot raises and stops binding; at the end, a
 * null among the first `required` slots raises missing.
 */
#include "module/binding.hpp"

#include <cstring>

#include "module/binding_messages.hpp"

namespace quillet::module {
namespace {

constexpr std::size_t kNoParam = kMaxParams;

std::size_t find_param(const Descriptor& d, PyObject* key) {
    if (!PyUnicode_Check(key)) return kNoParam;
    Py_ssize_t size;
    const char* name = PyUnicode_AsUTF8AndSize(key, &size);
    // A key that cannot be encoded matches no parameter; its error is cleared so that the
    // unexpected-keyword error is raised instead.
    if (!name) {
        PyErr_Clear();
        return kNoParam;
    }
    for (std::size_t i = 0; i < d.params.size(); ++i)
        if (std::strlen(d.params[i]) == static_cast<std::size_t>(size) &&
            std::memcmp(d.params[i], name, static_cast<std::size_t>(size)) == 0)
            return i;
    return kNoParam;
}

bool bind_keyword(const Descriptor& d, PyObject* key, PyObject* value, PyObject** slots) {
    std::size_t index = find_param(d, key);
    if (index == kNoParam) {
        raise_unexpected_keyword(d, key);
        return false;
    }
    if (slots[index]) {
        raise_multiple_values(d, d.params[index]);
        return false;
    }
    slots[index] = value;
    return true;
}

}  // namespace

bool bind(const Descriptor& d, PyObject* const* positional, std::size_t count, PyObject* keyword_names,
          PyObject* keyword_dict, PyObject** slots) {
    if (count > d.params.size()) {
        raise_too_many_positional(d, count);
        return false;
    }
    // Nulling the slots past `count` lets a later keyword detect a duplicate and the required
    // check find a gap.
    for (std::size_t i = 0; i < d.params.size(); ++i) slots[i] = i < count ? positional[i] : nullptr;

    if (keyword_names) {
        Py_ssize_t n = PyTuple_Size(keyword_names);
        for (Py_ssize_t k = 0; k < n; ++k)
            if (!bind_keyword(d, PyTuple_GetItem(keyword_names, k), positional[count + k], slots)) return false;
    } else if (keyword_dict) {
        Py_ssize_t position = 0;
        PyObject *key, *value;
        while (PyDict_Next(keyword_dict, &position, &key, &value))
            if (!bind_keyword(d, key, value, slots)) return false;
    }

    bool missing = false;
    for (std::size_t i = 0; i < d.required; ++i) missing |= !slots[i];
    if (missing) raise_missing(d, slots);
    return !missing;
}

}  // namespace quillet::module
