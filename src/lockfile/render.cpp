// The renderer: an Emitter knows the layout and where it stands (depth and
// whether the open container has members yet); the record writers below say
// only what to write, so the two layouts cannot drift apart.
#include "lockfile/render.hpp"

#include <array>
#include <charconv>

#include "lockfile/format_double.hpp"

namespace quillet {
namespace {

// Characters that a JSON string cannot hold raw; all others are copied as bytes.
constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

class Emitter {
public:
    Emitter(std::string& out, Layout layout) : out_(out), indented_(layout == Layout::Indented) {}

    void open(char bracket) {
        out_.push_back(bracket);
        has_members_[++depth_] = false;
    }

    void close(char bracket) {
        bool had_members = has_members_[depth_--];
        if (indented_ && had_members) new_line();
        out_.push_back(bracket);
    }

    // Starts an object member: separator, indentation, key and colon.
    void key(std::string_view name) {
        element();
        append_json_string(out_, name);
        out_.append(indented_ ? ": " : ":");
    }

    // Starts an array element (or, through key, an object member).
    void element() {
        if (has_members_[depth_]) out_.push_back(',');
        has_members_[depth_] = true;
        if (indented_) new_line();
    }

    void string(std::string_view text) { append_json_string(out_, text); }
    void null() { out_.append("null"); }
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    void number(double value) { append_double(out_, value); }

    void unsigned_integer(std::uint64_t value) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.append(buffer, end);
    }

private:
    void new_line() {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }

    std::string& out_;
    bool indented_;
    // The document nests six containers deep at most (lockfile, skills,
    // entry, permissions, network, outbound); depth 0 is outside them all.
    int depth_ = 0;
    std::array<bool, 8> has_members_{};
};

void write_string_list(Emitter& e, const std::optional<TextList>& list) {
    if (!list) return e.null();
    e.open('[');
    for (const auto& item : *list) {
        e.element();
        e.string(item);
    }
    e.close(']');
}

void write_permissions(Emitter& e, const Permissions& p) {
    e.open('{');
    e.key("network");
    if (p.network) {
        e.open('{');
        e.key("outbound");
        write_string_list(e, p.network->outbound);
        e.close('}');
    } else {
        e.null();
    }
    e.key("filesystem");
    if (p.filesystem) {
        e.open('{');
        e.key("read");
        write_string_list(e, p.filesystem->read);
        e.key("write");
        write_string_list(e, p.filesystem->write);
        e.close('}');
    } else {
        e.null();
    }
    e.key("subprocess");
    if (p.subprocess) e.boolean(*p.subprocess);
    else e.null();
    e.close('}');
}

void write_entry(Emitter& e, const LockEntry& entry) {
    e.open('{');
    e.key("resolved");
    e.string(entry.resolved);
    e.key("integrity");
    e.string(entry.integrity);
    e.key("permissions");
    write_permissions(e, entry.permissions);
    e.key("audit_score");
    if (entry.audit_score) e.number(*entry.audit_score);
    else e.null();
    e.key("dependencies");
    e.open('{');
    for (const auto& [name, range] : entry.dependencies) {
        e.key(name);
        e.string(range);
    }
    e.close('}');
    e.close('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!kNeedsEscape[c]) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default: {
                char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

std::string render_lockfile(const Lockfile& lockfile, Layout layout, std::size_t capacity) {
    std::string out;
    out.reserve(capacity);
    Emitter e(out, layout);
    e.open('{');
    e.key("lockfileVersion");
    e.unsigned_integer(lockfile.lockfile_version);
    e.key("skills");
    e.open('{');
    for (const auto& [name, entry] : lockfile.skills) {
        e.key(name);
        write_entry(e, entry);
    }
    e.close('}');
    e.close('}');
    return out;
}

}  // namespace quillet
