// Each record is read by one routine that accepts both of its shapes: an
// object keyed by field name (unknown keys skipped, duplicates and missing
// required fields refused) or an array of its fields in order. The record's
// fields are listed once, in a RecordShape, and filled by a per-record switch.
#include "lockfile/lockfile_parser.hpp"

#include <span>

#include "lockfile/json_reader.hpp"
#include "lockfile/member_order.hpp"
#include "lockfile/record_shapes.hpp"

namespace quillet {
namespace {

// Each routine reads one kind of value from in_ into the Lockfile's records and returns false at
// the first failure, whose error stays in the JsonReader for parse_lockfile to take. Strings that
// needed no decoding stay views into the text; decoded ones go to the Lockfile's store.
// read_entry_field is a friend so that it can call the private routines.
class LockfileParser {
    template <class Reader>
    friend bool quillet::read_entry_field(Reader& in, LockEntry& out, std::size_t field);

public:
    // The parser holds references to the Lockfile's store, plain-strings flag and skill sort
    // scratch, so it must not outlive `out`.
    LockfileParser(JsonReader& in, Lockfile& out)
        : in_(in), store_(out.store), plain_strings_(out.plain_strings), skill_order_(out.skill_order) {}

    bool lockfile(Lockfile& out) {
        return record(kLockfileShape, [&](std::size_t field) {
            // kLockfileShape has two keys, so any field other than 0 is "skills".
            return field == 0 ? version(out.lockfile_version) : skills(out.skills);
        });
    }

private:
    template <class ReadField>
    bool record(const RecordShape& shape, ReadField&& read_field) {
        // The first non-blank byte picks the form; anything but a brace or a bracket fails with
        // the record's name, such as "struct LockEntry".
        int c = in_.peek_past_whitespace();
        if (c == '{') {
            in_.advance();
            return record_object(shape, read_field);
        }
        if (c == '[') {
            in_.advance();
            return record_array(shape, read_field);
        }
        return in_.fail_invalid_type(shape.name);
    }

    template <class ReadField>
    bool record_object(const RecordShape& shape, ReadField& read_field) {
        // One bit per field index marks the keys already found; the shapes here have at most five
        // keys, so the bits fit an unsigned.
        unsigned seen = 0;
        std::size_t next_field = 0;
        bool first = true, more;
        for (;;) {
            if (!in_.next_member(first, more)) return false;
            if (!more) break;
            std::string_view key;
            bool decoded;
            if (!in_.read_string(key, decoded)) return false;
            // The search starts after the last known key: once "resolved" (field 0) is read,
            // next_field is 1, so an in-order "integrity" matches on its first try.
            std::size_t field = find_field(shape, key, next_field);
            bool known = field < shape.keys.size();
            if (known) {
                next_field = field + 1;
                // Only known keys are refused when repeated; an unknown key may appear any number
                // of times, since its value is only skipped.
                if (seen & (1u << field)) {
                    in_.peek_past_whitespace();  // reported after the key and its trailing space
                    return in_.fail_value(duplicate_field(shape.keys[field]));
                }
                seen |= 1u << field;
            }
            if (!in_.read_colon()) return false;
            if (!(known ? read_field(field) : in_.skip_value())) return false;
        }
        in_.advance();  // the closing brace
        // Only the leading required_keys fields must appear: for a LockEntry (3), resolved,
        // integrity and permissions; audit_score and dependencies may be absent.
        for (std::size_t field = 0; field < shape.required_keys; ++field)
            if (!(seen & (1u << field))) return in_.fail_value(missing_field(shape.keys[field]));
        return true;
    }

    template <class ReadField>
    bool record_array(const RecordShape& shape, ReadField& read_field) {
        bool first = true, more;
        // Fields are taken by position, and at most keys.size() elements are read here;
        // end_array_form deals with the rest.
        for (std::size_t field = 0; field < shape.keys.size(); ++field) {
            if (!in_.next_element(first, more)) return false;
            if (!more) {
                in_.advance();  // the closing bracket
                // An array may end once it has min_elements: a LockEntry of 4 elements leaves out
                // dependencies, while one of 3 fails with invalid_length(3, "struct LockEntry with
                // 5 elements").
                if (field >= shape.min_elements) return true;
                return in_.fail_value(invalid_length(field, shape.array_phrase));
            }
            if (!read_field(field)) return false;
        }
        return in_.end_array_form();
    }

    // An optional value: null leaves it absent; anything else is read as the
    // inner type.
    template <class Value, class ReadValue>
    bool optional(std::optional<Value>& out, ReadValue&& read_value) {
        // Only the 'n' is looked at; read_literal then requires "ull", so a value such as "nope"
        // fails here instead of being read as the inner type.
        if (in_.peek_past_whitespace() == 'n') {
            in_.advance();
            return in_.read_literal("ull");
        }
        // emplace makes a new inner value, replacing any earlier one, and the reader fills it in
        // place.
        return read_value(out.emplace());
    }

    bool string(std::string_view& out) {
        int c = in_.peek_past_whitespace();
        if (c != '"') return in_.fail_invalid_type("a string");
        in_.advance();
        return string_after_quote(out);
    }

    // A string whose opening quote is taken; a decoded one is copied to the store.
    bool string_after_quote(std::string_view& out) {
        bool decoded;
        if (!in_.read_string(out, decoded)) return false;
        if (!decoded) return true;
        out = store_.keep(out);
        // Any kept string holding a quote, backslash or control byte turns the Lockfile's flag
        // false; nothing here sets it back to true.
        if (find_string_special(out.data(), out.size()) != out.size()) plain_strings_ = false;
        return true;
    }

    bool version(std::uint32_t& out) {
        int c = in_.peek_past_whitespace();
        // Only a sign or a digit can start a number; any other byte fails as the wrong type before
        // read_number runs.
        if (c != '-' && (c < '0' || c > '9')) return in_.fail_invalid_type("u32");
        JsonNumber number;
        if (!in_.read_number(number)) return false;
        // 7 is stored; 4294967296 is Unsigned but above UINT32_MAX, so it fails as an invalid
        // value, and 1.5 is a Float, so it fails as an invalid type.
        if (is_version(number)) {
            out = static_cast<std::uint32_t>(number.unsigned_value);
            return true;
        }
        // Integers that do not fit are the wrong value; doubles the wrong type.
        auto fail = number.kind == JsonNumber::Kind::Float ? invalid_type : invalid_value;
        return in_.fail_value(fail(number.found_phrase(), "u32"));
    }

    bool audit_score(double& out) {
        int c = in_.peek_past_whitespace();
        if (c != '-' && (c < '0' || c > '9')) return in_.fail_invalid_type("f64");
        JsonNumber number;
        if (!in_.read_number(number)) return false;
        // Unlike the version, every kind of number is accepted and converted to a double.
        out = number.as_double();
        return true;
    }

    bool flag(bool& out) {
        int c = in_.peek_past_whitespace();
        if (c != 't' && c != 'f') return in_.fail_invalid_type("a boolean");
        in_.advance();
        // After 't' the reader must find "rue", after 'f' "alse"; out is set only once the literal
        // is whole.
        if (!in_.read_literal(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }

    // Lists are not nested in one another: one scratch list serves them all.
    bool string_list(TextSpan& out) {
        int c = in_.peek_past_whitespace();
        if (c != '[') return in_.fail_invalid_type("a sequence");
        in_.advance();
        items_.clear();
        bool first = true, more;
        for (;;) {
            if (!in_.next_element(first, more)) return false;
            if (!more) break;
            if (!string(items_.emplace_back())) return false;
        }
        in_.advance();  // the closing bracket
        // out takes the span the store returns, not items_, which the next list clears.
        out = store_.keep(TextSpan(items_));
        return true;
    }

    bool optional_list(std::optional<TextSpan>& out) {
        return optional(out, [&](TextSpan& list) { return string_list(list); });
    }

    // A JSON object read as key/value pairs, then put in key order.
    template <class Value, class ReadValue>
    bool map(SortedMap<Value>& out, SortScratch<Value>& order, ReadValue&& read_value) {
        int c = in_.peek_past_whitespace();
        if (c != '{') return in_.fail_invalid_type("a map");
        in_.advance();
        bool first = true, more;
        for (;;) {
            if (!in_.next_member(first, more)) return false;
            if (!more) break;
            // Each member is appended before its value is read; repeated keys stay until
            // sort_keeping_last keeps the last of them.
            auto& [key, value] = out.emplace_back();
            // As in record_object, next_member leaves the key's opening quote taken, so the key is
            // read from after it.
            if (!string_after_quote(key) || !in_.read_colon() || !read_value(value)) return false;
        }
        in_.advance();  // the closing brace
        // The map is reordered in place and may shrink; `order` is scratch reused by every map
        // with that value type.
        sort_keeping_last(out, order);
        return true;
    }

    bool skills(SortedMap<LockEntry>& out) {
        // skill_order_ lives in the Lockfile, so its sorting memory is kept from one parse to the
        // next.
        return map(out, skill_order_, [&](LockEntry& entry) { return lock_entry(entry); });
    }

    // Dependency maps are not nested either: one scratch map serves them all.
    bool dependencies(std::span<const Dependency>& out) {
        pairs_.clear();
        // The skills map is sorted in the Lockfile itself, not in pairs_, so each entry's
        // dependencies can reuse the one scratch map.
        if (!map(pairs_, pair_order_, [&](std::string_view& range) { return string(range); })) return false;
        out = store_.keep(std::span<const Dependency>(pairs_));
        return true;
    }

    bool lock_entry(LockEntry& out) {
        return record(kEntryShape, [&](std::size_t field) { return read_entry_field(*this, out, field); });
    }

    bool permissions(PermissionsView& out) {
        return record(kPermissionsShape, [&](std::size_t field) {
            switch (field) {
                // Field 2 is subprocess; each permission may be null, leaving it absent.
                case 0: return optional(out.network, [&](NetworkPermissionsView& n) { return network(n); });
                case 1: return optional(out.filesystem, [&](FilesystemPermissionsView& f) { return filesystem(f); });
                default: return optional(out.subprocess, [&](bool& value) { return flag(value); });
            }
        });
    }

    bool network(NetworkPermissionsView& out) {
        // NetworkPermissions has one field, so its index is not needed.
        return record(kNetworkShape, [&](std::size_t) { return optional_list(out.outbound); });
    }

    bool filesystem(FilesystemPermissionsView& out) {
        return record(kFilesystemShape, [&](std::size_t field) {
            return optional_list(field == 0 ? out.read : out.write);
        });
    }

    JsonReader& in_;
    TextStore& store_;
    bool& plain_strings_;
    SortScratch<LockEntry>& skill_order_;
    std::vector<std::string_view> items_;
    SortedMap<std::string_view> pairs_;
    SortScratch<std::string_view> pair_order_;
};

}  // namespace

std::expected<void, JsonError> parse_lockfile(std::string_view text, Lockfile& out) {
    JsonReader in(text);
    out.clear(text.size());
    if (!LockfileParser(in, out).lockfile(out)) return std::unexpected(in.take_error());
    // After the top record only whitespace may remain; any other byte fails as trailing characters
    // at that byte.
    if (in.peek_past_whitespace() != JsonReader::kEnd) {
        in.fail_peeked(JsonSyntax::TrailingCharacters);
        return std::unexpected(in.take_error());
    }
    return {};
}

}  // namespace quillet
