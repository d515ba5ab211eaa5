// The renderer: an Emitter knows the layout and where it stands (depth and
// whether the open container has members yet); the record writers below say
// only what to write, so the two layouts cannot drift apart.
#include "lockfile/render.hpp"

#include <array>
#include <charconv>

#include "lockfile/format_double.hpp"
#include "lockfile/string_scan.hpp"
#include "lockfile/text_buffer.hpp"

namespace quillet {
namespace {

void write_json_string(TextBuffer& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (;;) {
        std::size_t i = run + find_string_special(text.data() + run, text.size() - run);
        if (i == text.size()) break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        out.put(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out.put("\\\""); break;
            case '\\': out.put("\\\\"); break;
            case '\b': out.put("\\b"); break;
            case '\t': out.put("\\t"); break;
            case '\n': out.put("\\n"); break;
            case '\f': out.put("\\f"); break;
            case '\r': out.put("\\r"); break;
            default: {
                char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.put(std::string_view(escape, sizeof escape));
            }
        }
    }
    out.put(text.substr(run));
    out.put('"');
}

class Emitter {
public:
    Emitter(TextBuffer& out, Layout layout) : out_(out), indented_(layout == Layout::Indented) {}

    void open(char bracket) {
        out_.put(bracket);
        has_members_[++depth_] = false;
    }

    void close(char bracket) {
        bool had_members = has_members_[depth_--];
        if (indented_ && had_members) new_line();
        out_.put(bracket);
    }

    // Starts an object member: separator, indentation, key and colon.
    void key(std::string_view name) {
        element();
        write_json_string(out_, name);
        out_.put(indented_ ? std::string_view(": ") : std::string_view(":"));
    }

    // The same for a record's own key, given with its quotes: it needs no escaping.
    void field(std::string_view quoted_name) {
        element();
        out_.put(quoted_name);
        out_.put(indented_ ? std::string_view(": ") : std::string_view(":"));
    }

    // Starts an array element (or, through key, an object member).
    void element() {
        if (has_members_[depth_]) out_.put(',');
        has_members_[depth_] = true;
        if (indented_) new_line();
    }

    void string(std::string_view text) { write_json_string(out_, text); }
    void null() { out_.put("null"); }
    void boolean(bool value) { out_.put(value ? std::string_view("true") : std::string_view("false")); }

    void number(double value) {
        char buffer[kDoubleTextMax];
        out_.put(std::string_view(buffer, write_double(buffer, value)));
    }

    void unsigned_integer(std::uint64_t value) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    }

private:
    void new_line() {
        out_.put('\n');
        out_.put_repeated(' ', static_cast<std::size_t>(depth_) * 2);
    }

    TextBuffer& out_;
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
    e.field(R"("network")");
    if (p.network) {
        e.open('{');
        e.field(R"("outbound")");
        write_string_list(e, p.network->outbound);
        e.close('}');
    } else {
        e.null();
    }
    e.field(R"("filesystem")");
    if (p.filesystem) {
        e.open('{');
        e.field(R"("read")");
        write_string_list(e, p.filesystem->read);
        e.field(R"("write")");
        write_string_list(e, p.filesystem->write);
        e.close('}');
    } else {
        e.null();
    }
    e.field(R"("subprocess")");
    if (p.subprocess) e.boolean(*p.subprocess);
    else e.null();
    e.close('}');
}

void write_entry(Emitter& e, const LockEntry& entry) {
    e.open('{');
    e.field(R"("resolved")");
    e.string(entry.resolved);
    e.field(R"("integrity")");
    e.string(entry.integrity);
    e.field(R"("permissions")");
    write_permissions(e, entry.permissions);
    e.field(R"("audit_score")");
    if (entry.audit_score) e.number(*entry.audit_score);
    else e.null();
    e.field(R"("dependencies")");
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
    TextBuffer buffer(text.size() + 2);
    write_json_string(buffer, text);
    out.append(buffer.take());
}

std::string render_lockfile(const Lockfile& lockfile, Layout layout, std::size_t capacity) {
    TextBuffer out(capacity);
    Emitter e(out, layout);
    e.open('{');
    e.field(R"("lockfileVersion")");
    e.unsigned_integer(lockfile.lockfile_version);
    e.field(R"("skills")");
    e.open('{');
    for (const auto& [name, entry] : lockfile.skills) {
        e.key(name);
        write_entry(e, entry);
    }
    e.close('}');
    e.close('}');
    return out.take();
}

}  // namespace quillet
