// Records from simdjson's structural index. simdjson's first stage, with
// SIMD chosen for the processor at run time, checks the whole text's UTF-8,
// finds every string's end, refuses raw control characters in strings and
// unclosed strings, and lists where each token begins: punctuation, and the
// first byte of every string, number and literal. Between one token and the
// next there is nothing but the token itself and whitespace, so the walk
// below sees the text token by token and checks the lockfile's grammar on
// each: the punctuation in its place, keys and values of the kinds the
// records take, nothing after the document. Strings without escapes are
// taken as they stand; strings with escapes, and every number, go through
// the exact reader's own routines, so they decode and convert alike by
// construction. Whatever the walk does not take whole is left to the exact
// reader: a record in array form, a wrong type, a repeated or missing field,
// an unknown key (the exact reader checks what it skips), any malformed
// token.
#include "lockfile/indexed_reader.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "lockfile/json_reader.hpp"
#include "lockfile/json_scan.hpp"
#include "lockfile/member_order.hpp"
#include "lockfile/record_shapes.hpp"

namespace quillet {

struct IndexedReader::Index {
    std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1;
    std::size_t capacity = 0;
};

namespace {

static_assert(kIndexPadding >= simdjson::SIMDJSON_PADDING);

class IndexWalker {
    template <class Reader>
    friend bool quillet::read_entry_field(Reader& in, LockEntry& out, std::size_t field);

public:
    IndexWalker(std::string_view text, const std::uint32_t* starts, std::size_t count, Lockfile& out)
        : text_(text), starts_(starts), count_(count), out_(out) {}

    bool document() {
        return record(kLockfileShape, [&](std::size_t field) { return field == 0 ? version() : skills(); }) &&
               next_ == count_;
    }

private:
    // The first byte of the next token, or 0 past the last.
    char peek() const { return next_ < count_ ? text_[starts_[next_]] : 0; }
    bool take(char c) {
        if (peek() != c) return false;
        ++next_;
        return true;
    }
    // The next token whole: up to where the one after it begins, less whitespace.
    std::string_view take_token() {
        std::size_t begin = starts_[next_], end = starts_[next_ + 1];
        ++next_;
        while (end > begin && is_json_whitespace(static_cast<unsigned char>(text_[end - 1]))) --end;
        return text_.substr(begin, end - begin);
    }

    bool string(std::string_view& out) {
        if (peek() != '"') return false;
        // The scan runs on into the text after the string, as the exact
        // reader's does, so that it never ends in a byte-by-byte tail.
        std::size_t begin = starts_[next_] + 1, end = starts_[next_ + 1];
        std::size_t close = begin + find_string_special(text_.data() + begin, text_.size() - begin);
        if (close < end && text_[close] == '"' && is_blank(close + 1, end)) {
            ++next_;
            out = text_.substr(begin, close - begin);
            return true;
        }
        JsonReader reader(take_token());
        reader.advance();  // the opening quote
        bool decoded;
        if (!reader.read_string(out, decoded) || reader.peek_past_whitespace() != JsonReader::kEnd) return false;
        out = out_.store.keep(out);
        if (find_string_special(out.data(), out.size()) != out.size()) out_.plain_strings = false;
        return true;
    }

    // Whether text_[from, to) is whitespace only.
    bool is_blank(std::size_t from, std::size_t to) const {
        return find_non_whitespace(text_.data() + from, to - from) == to - from;
    }

    bool number(JsonNumber& out) {
        char c = peek();
        if (c != '-' && (c < '0' || c > '9')) return false;
        JsonReader reader(take_token());
        return reader.read_number(out) && reader.peek_past_whitespace() == JsonReader::kEnd;
    }

    bool literal(std::string_view word) {
        if (peek() != word[0]) return false;
        return take_token() == word;
    }

    // A record in object form: known keys once each, the required ones present.
    template <class ReadField>
    bool record(const RecordShape& shape, ReadField&& read_field) {
        if (!take('{')) return false;
        unsigned seen = 0;
        std::size_t next_field = 0;
        if (!take('}')) {
            do {
                std::string_view key;
                if (!string(key) || !take(':')) return false;
                std::size_t field = find_field(shape, key, next_field);
                if (field == shape.keys.size() || (seen & (1u << field))) return false;
                seen |= 1u << field;
                next_field = field + 1;
                if (!read_field(field)) return false;
            } while (take(','));
            if (!take('}')) return false;
        }
        unsigned required = (1u << shape.required_keys) - 1;
        return (seen & required) == required;
    }

    // A JSON object read as key/value pairs, then put in key order.
    template <class Value, class ReadValue>
    bool map(SortedMap<Value>& out, SortScratch<Value>& order, ReadValue&& read_value) {
        if (!take('{')) return false;
        if (!take('}')) {
            do {
                auto& [key, value] = out.emplace_back();
                if (!string(key) || !take(':') || !read_value(value)) return false;
            } while (take(','));
            if (!take('}')) return false;
        }
        sort_keeping_last(out, order);
        return true;
    }

    template <class Value, class ReadValue>
    bool optional(std::optional<Value>& out, ReadValue&& read_value) {
        if (peek() == 'n') return literal("null");
        return read_value(out.emplace());
    }

    bool version() {
        JsonNumber number;
        if (!this->number(number) || !is_version(number)) return false;
        out_.lockfile_version = static_cast<std::uint32_t>(number.unsigned_value);
        return true;
    }

    bool skills() {
        return map(out_.skills, out_.skill_order, [&](LockEntry& entry) { return lock_entry(entry); });
    }

    bool lock_entry(LockEntry& out) {
        return record(kEntryShape, [&](std::size_t field) { return read_entry_field(*this, out, field); });
    }

    bool audit_score(double& out) {
        JsonNumber number;
        if (!this->number(number)) return false;
        out = number.as_double();
        return true;
    }

    bool dependencies(std::span<const Dependency>& out) {
        pairs_.clear();
        if (!map(pairs_, pair_order_, [&](std::string_view& range) { return string(range); })) return false;
        out = out_.store.keep(std::span<const Dependency>(pairs_));
        return true;
    }

    bool permissions(PermissionsView& out) {
        return record(kPermissionsShape, [&](std::size_t field) {
            switch (field) {
                case 0:
                    return optional(out.network, [&](NetworkPermissionsView& network) {
                        return record(kNetworkShape, [&](std::size_t) { return optional_list(network.outbound); });
                    });
                case 1:
                    return optional(out.filesystem, [&](FilesystemPermissionsView& filesystem) {
                        return record(kFilesystemShape, [&](std::size_t list) {
                            return optional_list(list == 0 ? filesystem.read : filesystem.write);
                        });
                    });
                default:
                    return optional(out.subprocess, [&](bool& value) {
                        value = peek() == 't';
                        return literal(value ? "true" : "false");
                    });
            }
        });
    }

    bool optional_list(std::optional<TextSpan>& out) {
        return optional(out, [&](TextSpan& list) {
            if (!take('[')) return false;
            items_.clear();
            if (!take(']')) {
                do {
                    if (!string(items_.emplace_back())) return false;
                } while (take(','));
                if (!take(']')) return false;
            }
            list = out_.store.keep(TextSpan(items_));
            return true;
        });
    }

    std::string_view text_;
    const std::uint32_t* starts_;  // where each token begins; starts_[count_] is the text's end
    std::size_t count_;
    std::size_t next_ = 0;
    Lockfile& out_;
    std::vector<std::string_view> items_;
    SortedMap<std::string_view> pairs_;
    SortScratch<std::string_view> pair_order_;
};

}  // namespace

IndexedReader::IndexedReader() = default;
IndexedReader::~IndexedReader() = default;

bool IndexedReader::read(std::string_view text, Lockfile& out) {
    if (!index_) index_ = std::make_unique<Index>();
    if (index_->capacity < text.size() || !index_->stage1) {
        // Room for the largest text yet; the nesting depth is the parser's usual bound.
        std::size_t capacity = std::max<std::size_t>(text.size(), 4096);
        if (simdjson::get_active_implementation()->create_dom_parser_implementation(capacity, 1024, index_->stage1))
            return false;
        index_->capacity = capacity;
    }
    auto& stage1 = *index_->stage1;
    bool indexed = stage1.stage1(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                 simdjson::stage1_mode::regular) == simdjson::SUCCESS;
    // The index wrote four bytes a token (after a failure, at most four a byte).
    used_bytes_ = std::max(used_bytes_, 4 * (indexed ? stage1.n_structural_indexes + 2 : text.size()));
    if (!indexed) return false;
    out.clear(text.size());
    return IndexWalker(text, stage1.structural_indexes.get(), stage1.n_structural_indexes, out).document();
}

void IndexedReader::release() {
    index_.reset();
    used_bytes_ = 0;
}

}  // namespace quillet
