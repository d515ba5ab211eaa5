// The converted arguments of one call, typed by the operation's parameters:
// one holder per parameter, chosen by its native type, keeping the native
// value valid until the call returns. A parameter type without a holder does
// not compile.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "module/binding_messages.hpp"
#include "module/classes.hpp"
#include "module/conversions.hpp"
#include "module/descriptor.hpp"
#include "module/function_row.hpp"

namespace quillet::module {

template <typename Native>
struct Argument;

template <>
struct Argument<Text> {
    static constexpr bool runs_python_code = false;
    Text value;
    bool convert(PyObject* object, ItemKeeping) { return view_text(object, value); }
    Text get() const { return value; }
};

template <>
struct Argument<Bytes> {
    static constexpr bool runs_python_code = false;
    Bytes value;
    bool convert(PyObject* object, ItemKeeping) { return view_bytes(object, value); }
    Bytes get() const { return value; }
};

// A sequence other than an exact list or tuple is iterated: its own Python
// code runs.
template <>
struct Argument<Texts> {
    static constexpr bool runs_python_code = true;
    // Provided, so that the holders' tuple does not zero the inline views
    // before they are written.
    Argument() {}
    TextViews views;
    bool convert(PyObject* object, ItemKeeping keeping) { return view_texts(object, views, keeping); }
    void keep_while_released() { keep_texts_while_released(views); }
    Texts get() const { return views.span(); }
};

template <>
struct Argument<Permissions> {
    static constexpr bool runs_python_code = false;
    const Permissions* record = nullptr;
    bool convert(PyObject* object, ItemKeeping) {
        if (!is_permissions(object)) {
            raise_wrong_type(object, "Permissions");
            return false;
        }
        record = &permissions_record(object);
        return true;
    }
    const Permissions& get() const { return *record; }
};

// An optional parameter left out (a null slot) and an explicit None alike.
template <>
struct Argument<std::optional<Texts>> {
    static constexpr bool runs_python_code = true;
    Argument() {}
    Argument<Texts> texts;
    bool present = false;
    bool convert(PyObject* object, ItemKeeping keeping) {
        present = object && object != Py_None;
        return !present || texts.convert(object, keeping);
    }
    void keep_while_released() { texts.keep_while_released(); }
    std::optional<Texts> get() const { return present ? std::optional(texts.get()) : std::nullopt; }
};

// A numpy boolean's own __bool__ is called.
template <>
struct Argument<std::optional<bool>> {
    static constexpr bool runs_python_code = true;
    std::optional<bool> value;
    bool convert(PyObject* object, ItemKeeping) {
        if (!object || object == Py_None) return true;
        return convert_flag(object, value.emplace());
    }
    std::optional<bool> get() const { return value; }
};

template <typename Release, typename Params>
class Arguments;

template <typename Release, typename... Params>
class Arguments<Release, std::tuple<Params...>> {
    static_assert(sizeof...(Params) <= kMaxParams);
    static constexpr bool kRunsPythonCode[] = {Argument<std::remove_cvref_t<Params>>::runs_python_code..., false};

    // Items of a list may be viewed without a reference only while the lock
    // is held and no Python code runs until the operation is done.
    static constexpr ItemKeeping item_keeping(std::size_t i) {
        for (std::size_t j = i + 1; j < sizeof...(Params); ++j)
            if (kRunsPythonCode[j]) return ItemKeeping::Hold;
        return may_release<Release> ? ItemKeeping::MayRelease : ItemKeeping::View;
    }

public:
    // Converts every slot in declaration order; the first failure ends the
    // conversion, raised for its parameter.
    bool convert(const Descriptor& descriptor, PyObject* const* slots) {
        return convert_each(descriptor, slots, std::index_sequence_for<Params...>{});
    }

    // Makes every converted value valid while the lock is released, when
    // other threads may change the lists viewed.
    void keep_while_released() {
        std::apply([](auto&... holder) { (keep_while_released(holder), ...); }, holders_);
    }

    // The native values, in the operation's parameter types.
    std::tuple<Params...> values() const {
        return std::apply([](const auto&... holder) { return std::tuple<Params...>(holder.get()...); }, holders_);
    }

private:
    template <typename Holder>
    static void keep_while_released(Holder& holder) {
        if constexpr (requires { holder.keep_while_released(); }) holder.keep_while_released();
    }

    template <std::size_t... I>
    bool convert_each(const Descriptor& descriptor, PyObject* const* slots, std::index_sequence<I...>) {
        std::size_t failed = sizeof...(I);
        bool ok = ((std::get<I>(holders_).convert(slots[I], item_keeping(I)) || (failed = I, false)) && ...);
        if (!ok) wrap_conversion_error(descriptor.params[failed]);
        return ok;
    }

    std::tuple<Argument<std::remove_cvref_t<Params>>...> holders_;
};

template <typename Row>
using ArgumentsOf =
    Arguments<decltype(Row::release), typename Signature<decltype(Row::operation)>::ParamTypes>;

}  // namespace quillet::module
