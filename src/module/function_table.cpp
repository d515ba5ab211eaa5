// The method definitions of the module's functions, one per row of the
// function table, each with its own entry point instantiated from the row.
#include "module/function_table.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "module/call_frame.hpp"
#include "module/functions.hpp"

namespace quillet::module {
namespace {

template <std::size_t I>
constexpr Descriptor kDescriptor = descriptor_of(std::get<I>(kFunctions));

// Entry points take the vectorcall convention: positional arguments as an
// array and keyword names as a tuple, with no tuple or dict built per call.
template <std::size_t I>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* keyword_names) {
    return call<std::get<I>(kFunctions), kDescriptor<I>>(args, count, keyword_names);
}

// "name(param, ...)\n--\n\n", built at compile time: the interpreter reads
// the text signature from it.
template <typename Row>
constexpr std::size_t documentation_size(const Row& row) {
    std::size_t size = std::string_view(row.name).size() + std::string_view("()\n--\n\n").size();
    for (std::size_t i = 0; i < row.params.size(); ++i) size += (i ? 2 : 0) + std::string_view(row.params[i]).size();
    return size;
}

template <std::size_t I>
constexpr auto kDocumentation = [] {
    constexpr auto& row = std::get<I>(kFunctions);
    std::array<char, documentation_size(row) + 1> doc{};
    std::size_t at = 0;
    auto append = [&](std::string_view part) {
        for (char c : part) doc[at++] = c;
    };
    append(row.name);
    append("(");
    for (std::size_t i = 0; i < row.params.size(); ++i) {
        if (i) append(", ");
        append(row.params[i]);
    }
    append(")\n--\n\n");
    return doc;
}();

template <std::size_t... I>
std::array<PyMethodDef, sizeof...(I)> make_definitions(std::index_sequence<I...>) {
    return {PyMethodDef{std::get<I>(kFunctions).name,
                        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<I>)),
                        METH_FASTCALL | METH_KEYWORDS, kDocumentation<I>.data()}...};
}

auto definitions = make_definitions(std::make_index_sequence<std::tuple_size_v<decltype(kFunctions)>>{});

}  // namespace

std::span<PyMethodDef> function_definitions() { return definitions; }

}  // namespace quillet::module
