// The renderer: an Emitter knows the layout and where it stands (depth and
// whether the open container has members yet); the record writers below say
// only what to write, so the two layouts cannot drift apart. Everything is
// written to a Sink (text_sink.hpp): first to measure, then to write.
#include "lockfile/render.hpp"

#include <array>
#include <charconv>
#include <type_traits>

#include "lockfile/json_scan.hpp"
#include "lockfile/text_sink.hpp"

namespace quillet {
namespace {

template <class Sink>
void write_json_string(Sink& out, std::string_view text) {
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

template <class Sink, Layout kLayout>
class Emitter {
public:
    Emitter(Sink& out, bool plain_strings) : out_(out), plain_strings_(plain_strings) {}

    void open(char bracket) {
        out_.put(bracket);
        has_members_[++depth_] = false;
    }

    void close(char bracket) {
        bool had_members = has_members_[depth_--];
        if (kIndented && had_members) new_line();
        out_.put(bracket);
    }

    // Starts an object member: separator, indentation, key and colon.
    void key(std::string_view name) {
        element();
        string(name);
        out_.put(kIndented ? std::string_view(": ") : std::string_view(":"));
    }

    // The same for a record's own key, given with its quotes: it needs no escaping.
    void field(std::string_view quoted_name) {
        element();
        out_.put(quoted_name);
        out_.put(kIndented ? std::string_view(": ") : std::string_view(":"));
    }

    // Starts an array element (or, through key, an object member).
    void element() {
        if (has_members_[depth_]) out_.put(',');
        has_members_[depth_] = true;
        if (kIndented) new_line();
    }

    void string(std::string_view text) {
        if (!plain_strings_) return write_json_string(out_, text);
        out_.put('"');
        out_.put(text);
        out_.put('"');
    }
    void null() { out_.put("null"); }
    void boolean(bool value) { out_.put(value ? std::string_view("true") : std::string_view("false")); }

    void number(double value) { out_.put_double(value); }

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

    static constexpr bool kIndented = kLayout == Layout::Indented;

    Sink& out_;
    bool plain_strings_;  // no string needs an escape: none is scanned
    // The document nests six containers deep at most (lockfile, skills,
    // entry, permissions, network, outbound); depth 0 is outside them all.
    int depth_ = 0;
    std::array<bool, 8> has_members_{};
};

// Absent values render as null.
template <class Emitter, class Value, class Write>
void write_optional(Emitter& e, const std::optional<Value>& value, Write write) {
    if (value) write(e, *value);
    else e.null();
}

template <class Emitter>
void write_string_list(Emitter& e, const TextSpan& list) {
    e.open('[');
    for (const auto& item : list) {
        e.element();
        e.string(item);
    }
    e.close(']');
}

template <class Emitter>
void write_network(Emitter& e, const NetworkPermissionsView& network) {
    e.open('{');
    e.field(R"("outbound")");
    write_optional(e, network.outbound, write_string_list<Emitter>);
    e.close('}');
}

template <class Emitter>
void write_filesystem(Emitter& e, const FilesystemPermissionsView& filesystem) {
    e.open('{');
    e.field(R"("read")");
    write_optional(e, filesystem.read, write_string_list<Emitter>);
    e.field(R"("write")");
    write_optional(e, filesystem.write, write_string_list<Emitter>);
    e.close('}');
}

template <class Emitter>
void write_permissions(Emitter& e, const PermissionsView& p) {
    e.open('{');
    e.field(R"("network")");
    write_optional(e, p.network, write_network<Emitter>);
    e.field(R"("filesystem")");
    write_optional(e, p.filesystem, write_filesystem<Emitter>);
    e.field(R"("subprocess")");
    write_optional(e, p.subprocess, [](Emitter& out, bool value) { out.boolean(value); });
    e.close('}');
}

template <class Emitter>
void write_entry(Emitter& e, const LockEntry& entry) {
    e.open('{');
    e.field(R"("resolved")");
    e.string(entry.resolved);
    e.field(R"("integrity")");
    e.string(entry.integrity);
    e.field(R"("permissions")");
    write_permissions(e, entry.permissions);
    e.field(R"("audit_score")");
    write_optional(e, entry.audit_score, [](Emitter& out, double score) { out.number(score); });
    e.field(R"("dependencies")");
    e.open('{');
    for (const auto& [name, range] : entry.dependencies) {
        e.key(name);
        e.string(range);
    }
    e.close('}');
    e.close('}');
}

// Skills sorted out of document order send the writer to a far place of the
// text for each entry. Asking for an entry's text a few entries early lets
// the memory fetch overlap the writing of the ones before.
constexpr std::size_t kFetchAhead = 4;
constexpr std::size_t kEntryTextLines = 8;  // an entry's text usually ends within 512 bytes of its name

#if defined(__GNUC__)
// Always inline: out of line, the compiler takes a function that only
// prefetches for one without effect and drops the call.
[[gnu::always_inline]] inline void fetch_early(const MapMember<LockEntry>& skill) {
    if (skill.key.empty()) return;  // a decoded empty name has no address
    for (std::size_t line = 0; line < kEntryTextLines; ++line) __builtin_prefetch(skill.key.data() + line * 64);
}
#else
void fetch_early(const MapMember<LockEntry>&) {}
#endif

template <Layout kLayout, class Sink>
void write_document(Sink& out, const Lockfile& lockfile) {
    Emitter<Sink, kLayout> e(out, lockfile.plain_strings);
    e.open('{');
    e.field(R"("lockfileVersion")");
    e.unsigned_integer(lockfile.lockfile_version);
    e.field(R"("skills")");
    e.open('{');
    const auto& skills = lockfile.skills;
    for (std::size_t i = 0; i < skills.size(); ++i) {
        if constexpr (std::is_same_v<Sink, TextWriter>)
            if (i + kFetchAhead < skills.size()) fetch_early(skills[i + kFetchAhead]);
        e.key(skills[i].key);
        write_entry(e, skills[i].value);
    }
    e.close('}');
    e.close('}');
}

template <Layout kLayout>
void render(const Lockfile& lockfile, std::string_view ending, std::string& text) {
    SizeBound bound;
    write_document<kLayout>(bound, lockfile);
    text.clear();  // a buffer that must grow copies nothing of its last text
    text.resize_and_overwrite(bound.size() + ending.size(), [&](char* out, std::size_t) {
        TextWriter writer(out);
        write_document<kLayout>(writer, lockfile);
        writer.put(ending);
        return writer.written(out);
    });
}

}  // namespace

void render_lockfile(const Lockfile& lockfile, Layout layout, std::string& out, std::string_view ending) {
    if (layout == Layout::Indented) render<Layout::Indented>(lockfile, ending, out);
    else render<Layout::Compact>(lockfile, ending, out);
}

}  // namespace quillet
