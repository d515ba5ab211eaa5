// The Permissions class: an immutable wrapper of one permissions record,
// built by a constructor that runs the common call frame.
#include <cstddef>
#include <optional>
#include <utility>

#include "module/binding.hpp"
#include "module/call_frame.hpp"
#include "module/classes.hpp"
#include "module/descriptor.hpp"
#include "module/error_mapping.hpp"
#include "module/native_object.hpp"
#include "module/ref.hpp"
#include "module/results.hpp"

namespace quillet::module {
namespace {

// An absent list stays absent, and an empty one becomes an empty TextList, so None and [] remain
// distinct. Each view is copied into an owned text.
std::optional<TextList> owned(std::optional<Texts> texts) {
    if (!texts) return std::nullopt;
    return TextList(texts->begin(), texts->end());
}

// Copies the texts it is given into a new record; a few copies are shorter
// than a lock release.
constexpr auto kConstructor =
    row("Permissions.__new__", {"network_outbound", "fs_read", "fs_write", "subprocess"}, KeepLock{},
        [](std::optional<Texts> network_outbound, std::optional<Texts> fs_read, std::optional<Texts> fs_write,
           std::optional<bool> subprocess) {
            // Groups are set only when a parameter was given. With fs_read=["/tmp"] and fs_write
            // absent, the record gets a filesystem group whose write list is absent.
            Permissions record;
            if (network_outbound) record.network = NetworkPermissions{owned(network_outbound)};
            if (fs_read || fs_write) record.filesystem = FilesystemPermissions{owned(fs_read), owned(fs_write)};
            record.subprocess = subprocess;
            return record;
        });
constexpr Descriptor kDescriptor{kConstructor.name, kConstructor.params, 0};

// This is tp_new in the tuple-and-dict calling convention, adapted to the array form that bind
// takes. `count` is passed unclamped, so bind can refuse extra positionals even though only
// kMaxParams of them are copied.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded([&]() -> PyObject* {
        // The tuple's items as an array; a surplus is refused on its count alone.
        auto count = static_cast<std::size_t>(PyTuple_Size(args));
        PyObject* positional[kMaxParams] = {};
        for (std::size_t i = 0; i < count && i < kMaxParams; ++i)
            positional[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
        PyObject* slots[kMaxParams];
        if (!bind(kDescriptor, positional, count, nullptr, kwargs, slots)) return nullptr;
        // The keywords dictionary may be the caller's own: its values are held
        // while conversions run Python code.
        Ref held[kMaxParams];
        // A slot left null by an omitted argument is fine here, because borrow uses Py_XINCREF.
        for (std::size_t i = 0; i < kConstructor.params.size(); ++i) held[i] = Ref::borrow(slots[i]);
        // The converted arguments build the record, which is then moved into a new instance. A
        // failed allocation is turned into a raised error.
        return convert_and_apply<kConstructor>(kDescriptor, slots, [type](Permissions&& record) {
            PyObject* self = make_native(type, std::move(record));
            return self ? self : raise_null_object();
        });
    });
}

// An absent list becomes None, and a present one becomes a new list of str, even when it is empty.
PyObject* optional_texts(const TextList* texts) {
    if (!texts) Py_RETURN_NONE;
    return guarded([texts] { return texts_to_python(*texts); });
}

PyObject* get_network_outbound(PyObject* self, void*) {
    return optional_texts(record_of<Permissions>(self).network_outbound());
}
PyObject* get_filesystem_read(PyObject* self, void*) {
    return optional_texts(record_of<Permissions>(self).filesystem_read());
}
PyObject* get_filesystem_write(PyObject* self, void*) {
    return optional_texts(record_of<Permissions>(self).filesystem_write());
}
PyObject* get_subprocess(PyObject* self, void*) {
    const auto& subprocess = record_of<Permissions>(self).subprocess;
    if (!subprocess) Py_RETURN_NONE;
    return PyBool_FromLong(*subprocess);
}

// Every setter is null, so the attributes are read-only and the record never changes after
// construction.
PyGetSetDef kGetters[] = {
    {"network_outbound", get_network_outbound, nullptr, nullptr, nullptr},
    {"filesystem_read", get_filesystem_read, nullptr, nullptr, nullptr},
    {"filesystem_write", get_filesystem_write, nullptr, nullptr, nullptr},
    {"subprocess", get_subprocess, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no tp_init, so construction happens entirely in tp_new. The doc string carries the text
// signature.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(construct)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<Permissions>)},
    {Py_tp_getset, kGetters},
    {Py_tp_doc, const_cast<char*>(
                    "Permissions(network_outbound=None, fs_read=None, fs_write=None, subprocess=None)\n--\n\n")},
    {0, nullptr},
};

// The basic size covers the object header plus the record. Without Py_TPFLAGS_BASETYPE the class
// cannot be subclassed.
PyType_Spec kSpec{"builtins.Permissions", sizeof(NativeObject<Permissions>), 0, Py_TPFLAGS_DEFAULT, kSlots};

// This is made once and then kept for the life of the process. It is also the class that
// is_permissions checks against.
PyObject* the_class = nullptr;

}  // namespace

// If PyType_FromSpec fails, this returns null with the error set, and the next call tries again
// because the_class stays null.
PyObject* permissions_class() {
    if (!the_class) the_class = PyType_FromSpec(&kSpec);
    return the_class;
}

// This returns false until the class has been made.
bool is_permissions(PyObject* object) {
    return the_class && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(the_class));
}

// Nothing is checked here: the caller must already know that `instance` is a Permissions, for
// example through is_permissions.
const Permissions& permissions_record(PyObject* instance) { return record_of<Permissions>(instance); }

}  // namespace quillet::module
