#include "module/conversions.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "module/binding_messages.hpp"
#include "module/ref.hpp"

namespace quillet::module {
namespace {

// A length is only a hint for the capacity; a lying __len__ must not make us
// reserve more than a modest amount up front.
constexpr Py_ssize_t kMaxCapacityHint = 1 << 16;

bool has_name(PyObject* type, const char* attribute, std::initializer_list<const char*> names) {
    Ref value = Ref::steal(PyObject_GetAttrString(type, attribute));
    if (!value || !PyUnicode_Check(value.get())) {
        PyErr_Clear();
        return false;
    }
    for (const char* name : names)
        if (PyUnicode_CompareWithASCIIString(value.get(), name) == 0) return true;
    return false;
}

// numpy's boolean scalars, recognised by their type's names so that numpy
// need not be imported.
bool is_numpy_bool(PyObject* object) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    return has_name(type, "__module__", {"numpy"}) && has_name(type, "__name__", {"bool_", "bool"});
}

}  // namespace

bool view_text(PyObject* object, std::string_view& out) {
    // The encoder checks the type itself; ours is only asked on failure.
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (!utf8) {
        if (!PyUnicode_Check(object)) {
            PyErr_Clear();
            raise_wrong_type(object, "str");
        }
        return false;
    }
    out = {utf8, static_cast<std::size_t>(size)};
    return true;
}

bool view_bytes(PyObject* object, std::span<const std::byte>& out) {
    char* data;
    Py_ssize_t size;
    if (PyBytes_AsStringAndSize(object, &data, &size) != 0) {
        PyErr_Clear();
        raise_wrong_type(object, "bytes");
        return false;
    }
    out = {reinterpret_cast<const std::byte*>(data), static_cast<std::size_t>(size)};
    return true;
}

namespace {

// From this many items, a list that may be worked on with the lock released
// is copied as it is converted: its work is then likely long enough to
// release the lock, and a copy made while each item is at hand costs less
// than coming back to every item before the release and after it.
constexpr std::size_t kCopyListsFrom = 16 * 1024;

// Texts up to this length are copied rather than held. A copy costs its
// length with the lock held, a reference the same for any length.
constexpr std::size_t kCopyTextsUpTo = 64;
static_assert(kCopyTextsUpTo <= TextCopies::kBlockSize);

// Copies `n` bytes, between `Size` and `Count` times `Size`, as `Count`
// moves of `Size` bytes, the last ones drawn back to end where the text
// ends. The same moves for every length: no branch to mispredict when the
// lengths of a list's texts vary.
template <std::size_t Size, std::size_t Count>
void copy_in_moves(char* to, const char* from, std::size_t n) {
    for (std::size_t k = 0; k < Count; ++k) {
        std::size_t at = std::min(k * Size, n - Size);
        std::memcpy(to + at, from + at, Size);
    }
}

// Copies a text of at most kCopyTextsUpTo bytes without a call; lengths
// from 4 to 15 (most versions) take one path.
void copy_short(char* to, std::string_view text) {
    static_assert(kCopyTextsUpTo <= 4 * 16);
    const char* from = text.data();
    std::size_t n = text.size();
    if (n >= 16) {
        copy_in_moves<16, 4>(to, from, n);
    } else if (n >= 4) {
        copy_in_moves<4, 4>(to, from, n);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

enum class Keep { View, Hold, Copy };

// Views the `size` items of an exact list or tuple, read by index, and
// keeps each as asked. Runs no Python code.
template <PyObject* (*get_item)(PyObject*, Py_ssize_t), Keep keep>
bool view_indexed(PyObject* sequence, Py_ssize_t size, TextViews& out) {
    auto n = static_cast<std::size_t>(size);
    std::string_view* views = out.views().reserve(n);
    PyObject** held = keep == Keep::Hold ? out.held().reserve(n) : nullptr;
    char* copy = nullptr;
    char* copies_end = nullptr;
    std::size_t done = 0;
    for (; done < n; ++done) {
        PyObject* item = get_item(sequence, static_cast<Py_ssize_t>(done));
        std::string_view text;
        if (!view_text(item, text)) break;
        if constexpr (keep == Keep::Hold) {
            Py_INCREF(item);
            held[done] = item;
        } else if constexpr (keep == Keep::Copy) {
            if (text.size() <= kCopyTextsUpTo) {
                if (static_cast<std::size_t>(copies_end - copy) < kCopyTextsUpTo) {
                    copy = out.copies().new_block();
                    copies_end = copy + TextCopies::kBlockSize;
                }
                copy_short(copy, text);
                text = {copy, text.size()};
                copy += text.size();
            } else {
                Py_INCREF(item);
                out.held().push_back(item);
            }
        }
        std::construct_at(views + done, text);
    }
    out.views().grow_by(done);
    if (held) out.held().grow_by(done);
    return done == n;
}

// An exact list's items, kept as the call needs them.
bool view_list(PyObject* list, TextViews& out, ItemKeeping keeping) {
    Py_ssize_t size = PyList_Size(list);
    switch (keeping) {
        case ItemKeeping::View:
            return view_indexed<PyList_GetItem, Keep::View>(list, size, out);
        case ItemKeeping::Hold:
            return view_indexed<PyList_GetItem, Keep::Hold>(list, size, out);
        case ItemKeeping::MayRelease:
            if (static_cast<std::size_t>(size) >= kCopyListsFrom)
                return view_indexed<PyList_GetItem, Keep::Copy>(list, size, out);
            out.borrow_from(list);
            return view_indexed<PyList_GetItem, Keep::View>(list, size, out);
    }
    return false;
}

}  // namespace

bool view_texts(PyObject* object, TextViews& out, ItemKeeping keeping) {
    // Exact lists and tuples are read by index: viewing an item runs no
    // Python code, so they cannot change meanwhile. A tuple never drops its
    // items; a list can once Python code runs or the lock is released.
    if (PyList_CheckExact(object)) return view_list(object, out, keeping);
    if (PyTuple_CheckExact(object)) return view_indexed<PyTuple_GetItem, Keep::View>(object, PyTuple_Size(object), out);
    if (PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be taken as a list of strings");
        return false;
    }
    if (!PySequence_Check(object)) {
        raise_wrong_type(object, "Sequence");
        return false;
    }
    // Anything else goes through the iterator protocol. Its items may be new
    // objects that nobody else holds, so each one is held.
    Py_ssize_t hint = PySequence_Size(object);
    if (hint < 0) {
        PyErr_Clear();
        hint = 0;
    }
    auto capacity = static_cast<std::size_t>(std::min(hint, kMaxCapacityHint));
    out.views().reserve(capacity);
    out.held().reserve(capacity);
    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return false;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        std::string_view text;
        if (!view_text(item.get(), text)) return false;
        out.views().push_back(text);
        out.held().push_back(item.get());
        item.release();
    }
    return !PyErr_Occurred();
}

void keep_texts_while_released(TextViews& texts) {
    PyObject* list = texts.borrowed_from();
    if (!list) return;
    // The list is as it was viewed: the views are of its items, in order.
    std::size_t n = texts.span().size();
    PyObject** held = texts.held().reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        held[i] = PyList_GetItem(list, static_cast<Py_ssize_t>(i));
        Py_INCREF(held[i]);
    }
    texts.held().grow_by(n);
    texts.borrow_from(nullptr);
}

bool convert_flag(PyObject* object, bool& out) {
    if (PyBool_Check(object)) {
        out = object == Py_True;
        return true;
    }
    if (!is_numpy_bool(object)) {
        raise_wrong_type(object, "bool");
        return false;
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    Ref method = Ref::steal(PyObject_GetAttrString(type, "__bool__"));
    if (!method) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "object of type '%S' does not define a '__bool__' conversion", type);
        return false;
    }
    Ref result = Ref::steal(PyObject_CallFunctionObjArgs(method.get(), object, nullptr));
    if (!result) return false;
    if (!PyBool_Check(result.get())) {
        raise_wrong_type(result.get(), "bool");
        return false;
    }
    out = result.get() == Py_True;
    return true;
}

}  // namespace quillet::module
