// The Permissions class: an immutable wrapper of one permissions record,
// built by a constructor that runs the common call frame.
#include "module/call_frame.hpp"
#include "module/classes.hpp"
#include "module/error_mapping.hpp"
#include "module/native_object.hpp"

namespace quillet::module {
namespace {

constexpr ParamSpec kParams[] = {
    {"network_outbound", ParamKind::OptionalTextList},
    {"fs_read", ParamKind::OptionalTextList},
    {"fs_write", ParamKind::OptionalTextList},
    {"subprocess", ParamKind::OptionalFlag},
};
constexpr Descriptor kConstructor{"Permissions.__new__()", kParams, 0};

TextList owned(std::span<const std::string_view> texts) { return TextList(texts.begin(), texts.end()); }

Permissions record_from(const Args& args) {
    Permissions record;
    if (args.present(0)) record.network = NetworkPermissions{owned(args.texts(0))};
    if (args.present(1) || args.present(2)) {
        FilesystemPermissions filesystem;
        if (args.present(1)) filesystem.read = owned(args.texts(1));
        if (args.present(2)) filesystem.write = owned(args.texts(2));
        record.filesystem = std::move(filesystem);
    }
    if (args.present(3)) record.subprocess = args.flag(3);
    return record;
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    try {
        Args converted;
        // The tuple's items as an array; a surplus is refused on its count alone.
        auto count = static_cast<std::size_t>(PyTuple_Size(args));
        PyObject* positional[kMaxParams] = {};
        for (std::size_t i = 0; i < count && i < kMaxParams; ++i)
            positional[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
        if (!convert_arguments(kConstructor, positional, count, nullptr, kwargs, converted)) return nullptr;
        Permissions record = record_from(converted);
        PyObject* self = make_native(type, std::move(record));
        return self ? self : raise_null_object();
    } catch (const std::exception& e) {
        return raise_internal_failure(e.what());
    } catch (...) {
        return raise_internal_failure(nullptr);
    }
}

PyObject* optional_texts(const TextList* texts) {
    if (!texts) Py_RETURN_NONE;
    try {
        return texts_to_python(*texts);
    } catch (...) {
        return raise_internal_failure(nullptr);
    }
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

PyGetSetDef kGetters[] = {
    {"network_outbound", get_network_outbound, nullptr, nullptr, nullptr},
    {"filesystem_read", get_filesystem_read, nullptr, nullptr, nullptr},
    {"filesystem_write", get_filesystem_write, nullptr, nullptr, nullptr},
    {"subprocess", get_subprocess, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(construct)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<Permissions>)},
    {Py_tp_getset, kGetters},
    {Py_tp_doc, const_cast<char*>(
                    "Permissions(network_outbound=None, fs_read=None, fs_write=None, subprocess=None)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec kSpec{"builtins.Permissions", sizeof(NativeObject<Permissions>), 0, Py_TPFLAGS_DEFAULT, kSlots};

PyObject* the_class = nullptr;

}  // namespace

PyObject* permissions_class() {
    if (!the_class) the_class = PyType_FromSpec(&kSpec);
    return the_class;
}

bool is_permissions(PyObject* object) {
    return the_class && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(the_class));
}

const Permissions& permissions_record(PyObject* instance) { return record_of<Permissions>(instance); }

}  // namespace quillet::module
