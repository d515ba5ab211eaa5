// Records from simdjson's DOM. The parser has checked the whole text as
// JSON (UTF-8, escapes, numbers, nesting) before anything here runs, so what
// is left is the lockfile's model. Whatever the exact reader would refuse,
// or read in a way that the index cannot show, makes this reader decline:
//   - a record in array form, a wrong type, a repeated or missing field;
//   - the integer 0, which the index also gives for "-0" (a double to the
//     exact reader: "-0.0" as a score, a wrong type as a version);
//   - numbers outside 64-bit integers and infinite doubles, which the index
//     refuses itself (the exact reader takes large integers as doubles, and
//     skips any number in an unknown key).
// Both readers convert decimal text to the correctly rounded double, and
// underflow to zero with the text's sign. Strings come decoded from the
// index, by the same escape rules; the index refuses unpaired surrogates
// anywhere, where the exact reader accepts them in values it skips.
#include "lockfile/indexed_reader.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "lockfile/member_order.hpp"
#include "lockfile/record_shapes.hpp"

namespace quillet {
namespace {

static_assert(kIndexPadding >= simdjson::SIMDJSON_PADDING);

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

class RecordsFromIndex {
public:
    explicit RecordsFromIndex(Lockfile& out) : out_(out) {}

    bool lockfile(element value) {
        return record(value, kLockfileShape, [&](std::size_t field, element v) {
            return field == 0 ? version(v) : skills(v);
        });
    }

private:
    // A record in object form: known keys once each, the required ones
    // present; unknown keys are passed over (the index has checked them).
    template <class ReadField>
    bool record(element value, const RecordShape& shape, ReadField&& read_field) {
        object members;
        if (value.get(members)) return false;
        unsigned seen = 0;
        std::size_t next_field = 0;
        for (auto [key, field_value] : members) {
            std::size_t field = find_field(shape, key, next_field);
            if (field == shape.keys.size()) continue;
            if (seen & (1u << field)) return false;
            seen |= 1u << field;
            next_field = field + 1;
            if (!read_field(field, field_value)) return false;
        }
        unsigned required = (1u << shape.required_keys) - 1;
        return (seen & required) == required;
    }

    template <class Value, class ReadValue>
    static bool optional(element value, std::optional<Value>& out, ReadValue&& read_value) {
        if (value.is_null()) return true;
        return read_value(value, out.emplace());
    }

    bool version(element value) {
        if (value.type() != element_type::INT64) return false;
        std::int64_t number = value.get_int64().value_unsafe();
        if (number <= 0 || number > std::numeric_limits<std::uint32_t>::max()) return false;
        out_.lockfile_version = static_cast<std::uint32_t>(number);
        return true;
    }

    static bool audit_score(element value, double& out) {
        switch (value.type()) {
            case element_type::DOUBLE: out = value.get_double().value_unsafe(); return true;
            case element_type::UINT64: out = static_cast<double>(value.get_uint64().value_unsafe()); return true;
            case element_type::INT64: {
                std::int64_t number = value.get_int64().value_unsafe();
                out = static_cast<double>(number);
                return number != 0;
            }
            default: return false;
        }
    }

    static bool flag(element value, bool& out) { return !value.get(out); }

    bool string_list(element value, TextSpan& out) {
        array items;
        if (value.get(items)) return false;
        items_.clear();
        for (element item : items)
            if (item.get(items_.emplace_back())) return false;
        out = out_.store.keep(TextSpan(items_));
        return true;
    }

    bool optional_list(element value, std::optional<TextSpan>& out) {
        return optional(value, out, [&](element v, TextSpan& list) { return string_list(v, list); });
    }

    bool skills(element value) {
        object members;
        if (value.get(members)) return false;
        for (auto [name, entry] : members) {
            auto& skill = out_.skills.emplace_back();
            skill.key = name;
            if (!lock_entry(entry, skill.value)) return false;
        }
        sort_keeping_last(out_.skills, out_.skill_order);
        return true;
    }

    bool dependencies(element value, std::span<const Dependency>& out) {
        object members;
        if (value.get(members)) return false;
        pairs_.clear();
        for (auto [name, range] : members) {
            auto& pair = pairs_.emplace_back();
            pair.key = name;
            if (range.get(pair.value)) return false;
        }
        sort_keeping_last(pairs_, pair_order_);
        out = out_.store.keep(std::span<const Dependency>(pairs_));
        return true;
    }

    bool lock_entry(element value, LockEntry& out) {
        return record(value, kEntryShape, [&](std::size_t field, element v) {
            switch (field) {
                case 0: return !v.get(out.resolved);
                case 1: return !v.get(out.integrity);
                case 2: return permissions(v, out.permissions);
                case 3: return optional(v, out.audit_score, audit_score);
                default: return dependencies(v, out.dependencies);
            }
        });
    }

    bool permissions(element value, PermissionsView& out) {
        return record(value, kPermissionsShape, [&](std::size_t field, element v) {
            switch (field) {
                case 0:
                    return optional(v, out.network, [&](element n, NetworkPermissionsView& network) {
                        return record(n, kNetworkShape, [&](std::size_t, element list) {
                            return optional_list(list, network.outbound);
                        });
                    });
                case 1:
                    return optional(v, out.filesystem, [&](element f, FilesystemPermissionsView& filesystem) {
                        return record(f, kFilesystemShape, [&](std::size_t list_field, element list) {
                            return optional_list(list, list_field == 0 ? filesystem.read : filesystem.write);
                        });
                    });
                default: return optional(v, out.subprocess, flag);
            }
        });
    }

    Lockfile& out_;
    std::vector<std::string_view> items_;
    SortedMap<std::string_view> pairs_;
    SortScratch<std::string_view> pair_order_;
};

}  // namespace

IndexedReader::IndexedReader() = default;
IndexedReader::~IndexedReader() = default;

bool IndexedReader::read(std::string_view text, Lockfile& out) {
    if (!parser_) parser_ = std::make_unique<simdjson::dom::parser>();
    element root;
    bool indexed = !parser_->parse(text.data(), text.size(), false).get(root);
    // What the index wrote: its structural positions, its tape, and its
    // decoded strings, which take no more than their text and a few bytes
    // each. Its reservation is larger, but untouched memory costs nothing.
    // After a failure, all that this text could have touched counts (the
    // reservation is about 14 bytes a byte).
    std::size_t used = text.size() * 14;
    if (indexed) {
        std::size_t positions = parser_->implementation->n_structural_indexes;
        std::size_t tape = (parser_->doc.tape[0] & simdjson::internal::JSON_VALUE_MASK) + 1;
        used = positions * 4 + tape * (8 + 5) + text.size();
    }
    used_bytes_ = std::max(used_bytes_, used);
    if (!indexed) return false;
    out.clear(text.size());
    // A string that needs an escape in the output came from an escape in the text.
    out.plain_strings = std::memchr(text.data(), '\\', text.size()) == nullptr;
    return RecordsFromIndex(out).lockfile(root);
}

void IndexedReader::release() {
    parser_.reset();
    used_bytes_ = 0;
}

}  // namespace quillet
