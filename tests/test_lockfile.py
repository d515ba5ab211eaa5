"""read_lockfile and write_lockfile: the canonical text they produce, the
numbers they keep, and how they treat the file system."""
import errno
import json
import math
import os
import stat
import struct
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given, settings, strategies as st

import host
import quillet_core as qc
from lockfile_model import DOUBLE_TEXTS, render

EMPTY = '{"lockfileVersion":1,"skills":{}}'


@pytest.fixture
def lock(tmp_path):
    return tmp_path / "lock.json"


def normalise(path, document):
    """The compact text read back after writing `document`."""
    qc.write_lockfile(str(path), document)
    return qc.read_lockfile(str(path))


def entry_doc(**fields):
    entry = {"resolved": "r", "integrity": "i", "permissions": {}} | fields
    return json.dumps({"lockfileVersion": 1, "skills": {"a": entry}})


# ---- what is written ---------------------------------------------------------

def test_empty_lockfile_is_written_as_four_lines(lock):
    qc.write_lockfile(str(lock), EMPTY)
    assert lock.read_bytes() == b'{\n  "lockfileVersion": 1,\n  "skills": {}\n}\n'
    assert qc.read_lockfile(str(lock)) == EMPTY


def test_indented_layout_of_a_full_entry(lock):
    document = json.dumps({"skills": {"web": {
        "dependencies": {"zeta": "^1", "alpha": "~2.0"},
        "audit_score": 85,
        "permissions": {"subprocess": False, "filesystem": {"write": []},
                        "network": {"outbound": ["api.test", "*.cdn.test"]}},
        "integrity": "sha512-x", "resolved": "https://r.test/web-1.0.0.tgz"}}, "lockfileVersion": 3})
    qc.write_lockfile(str(lock), document)
    assert lock.read_text() == textwrap.dedent("""\
        {
          "lockfileVersion": 3,
          "skills": {
            "web": {
              "resolved": "https://r.test/web-1.0.0.tgz",
              "integrity": "sha512-x",
              "permissions": {
                "network": {
                  "outbound": [
                    "api.test",
                    "*.cdn.test"
                  ]
                },
                "filesystem": {
                  "read": null,
                  "write": []
                },
                "subprocess": false
              },
              "audit_score": 85.0,
              "dependencies": {
                "alpha": "~2.0",
                "zeta": "^1"
              }
            }
          }
        }
        """)


def test_compact_form_of_absent_values(lock):
    assert normalise(lock, entry_doc()) == (
        '{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":'
        '{"network":null,"filesystem":null,"subprocess":null},"audit_score":null,"dependencies":{}}}}')


@pytest.mark.parametrize("score, text", DOUBLE_TEXTS)
def test_double_format(lock, score, text):
    assert f'"audit_score":{text},' in normalise(lock, entry_doc(audit_score=score))


def test_string_escaping(lock):
    name = 'tab\t us\x1f nul\x00 slash/ quote" back\\ \b\f\n\r del\x7f é€😀'
    text = normalise(lock, json.dumps({"lockfileVersion": 1, "skills": {name: ["r", "i", {}, None]}}))
    assert ('"tab\\t us\\u001f nul\\u0000 slash/ quote\\" back\\\\ \\b\\f\\n\\r del\x7f é€😀":' in text)
    assert json.loads(text)["skills"][name]["resolved"] == "r"


# ---- normalisation -------------------------------------------------------------

def test_extra_keys_order_line_breaks_and_missing_dependencies(lock):
    document = (
        '{"extra":{"deep":[1,2,{"x":null}]},"skills":{\r\n'
        '  "b":{"note":"x","permissions":{"network":{"outbound":["d"],"proxy":1},"other":true},\r\n'
        '       "integrity":"ib","resolved":"rb"},\r\n'
        '  "a":{"resolved":"ra","integrity":"ia","permissions":{"filesystem":{"read":["/r"],"mode":7}},'
        '"dependencies":{"y":"2","x":"1"}}\r\n'
        '},"lockfileVersion":2,"trailer":[]}\r\n')
    assert normalise(lock, document) == (
        '{"lockfileVersion":2,"skills":{'
        '"a":{"resolved":"ra","integrity":"ia","permissions":{"network":null,"filesystem":{"read":["/r"],"write":null},'
        '"subprocess":null},"audit_score":null,"dependencies":{"x":"1","y":"2"}},'
        '"b":{"resolved":"rb","integrity":"ib","permissions":{"network":{"outbound":["d"]},"filesystem":null,'
        '"subprocess":null},"audit_score":null,"dependencies":{}}}}')


def test_array_form_reads_as_object_form(lock):
    array_form = '[7, {"a": ["r", "i", [[["d"]], [null, ["w"]], true], 1.5, {"k": "v"}], "b": ["r", "i", [null, null, null], null]}]'
    object_form = json.dumps({"lockfileVersion": 7, "skills": {
        "a": {"resolved": "r", "integrity": "i", "audit_score": 1.5, "dependencies": {"k": "v"},
              "permissions": {"network": {"outbound": ["d"]}, "filesystem": {"read": None, "write": ["w"]},
                              "subprocess": True}},
        "b": {"resolved": "r", "integrity": "i", "permissions": {}}}})
    assert normalise(lock, array_form) == normalise(lock, object_form)


def test_skills_sort_by_bytes_and_a_repeated_name_keeps_its_last_entry(lock):
    document = '{"lockfileVersion":1,"skills":{"b":["1","i",{},null],"é":["2","i",{},null],"a":["3","i",{},null],' \
               '"aa":["4","i",{},null],"B":["5","i",{},null],"z":["6","i",{},null],"a":["7","i",{},null]}}'
    skills = json.loads(normalise(lock, document))["skills"]
    assert list(skills) == ["B", "a", "aa", "b", "z", "é"]
    assert skills["a"]["resolved"] == "7"


def test_dependencies_render_sorted_and_a_repeated_key_keeps_its_last_value(lock):
    document = entry_doc().replace('"permissions": {}', '"permissions": {}, "dependencies": {"b": "1", "a": "2", "b": "3"}')
    assert normalise(lock, document).endswith('"dependencies":{"a":"2","b":"3"}}}}')


def test_escaped_key_counts_as_the_plain_key(lock):
    document = '{"lockfileV\\u0065rsion":1,"skills":{"a":{"r\\u0065solved":"r","integrity":"i","permissions":{}}}}'
    assert json.loads(normalise(lock, document))["skills"]["a"]["resolved"] == "r"


def test_any_version_is_accepted(lock):
    for version in (0, 7, 4294967295):
        assert normalise(lock, '{"lockfileVersion":%d,"skills":{}}' % version) == EMPTY.replace("1", str(version), 1)


# ---- agreement with the reference, over generated documents ---------------------

texts = st.text(st.characters(blacklist_categories=("Cs",)), max_size=8)
text_lists = st.none() | st.lists(texts, max_size=3)
finite = st.floats(allow_nan=False, allow_infinity=False)
permissions = st.fixed_dictionaries({}, optional={
    "network": st.none() | st.fixed_dictionaries({}, optional={"outbound": text_lists}),
    "filesystem": st.none() | st.fixed_dictionaries({}, optional={"read": text_lists, "write": text_lists}),
    "subprocess": st.none() | st.booleans(),
})
entries = st.fixed_dictionaries(
    {"resolved": texts, "integrity": texts, "permissions": permissions},
    optional={"audit_score": st.none() | st.sampled_from([score for score, _ in DOUBLE_TEXTS]),
              "dependencies": st.dictionaries(texts, texts, max_size=3)})
lockfiles = st.fixed_dictionaries({"lockfileVersion": st.integers(0, 2**32 - 1),
                                   "skills": st.dictionaries(texts, entries, max_size=4)})

RECORD_KEYS = {
    "lockfile": ("lockfileVersion", "skills"),
    "entry": ("resolved", "integrity", "permissions", "audit_score", "dependencies"),
    "permissions": ("network", "filesystem", "subprocess"),
    "network": ("outbound",),
    "filesystem": ("read", "write"),
}
INNER = {"permissions": "permissions", "network": "network", "filesystem": "filesystem"}


def to_json(draw, record, kind):
    """The record as JSON text in a drawn shape: object (keys shuffled, extra
    keys mixed in, absent fields left out or null) or array."""
    keys = RECORD_KEYS[kind]

    def field(key, value):
        if value is None:
            return "null"
        if kind == "lockfile" and key == "skills":
            return "{" + ",".join(json.dumps(n) + ":" + to_json(draw, e, "entry") for n, e in value.items()) + "}"
        if key in INNER:
            return to_json(draw, value, INNER[key])
        return json.dumps(value)

    if draw(st.booleans()):  # array form
        values = [field(k, record.get(k)) for k in keys]
        if kind == "entry" and "dependencies" not in record:
            values[-1] = "{}"
            if draw(st.booleans()):
                values.pop()  # the one element that may be left out
        return " [ " + " , ".join(values) + " ]\n"
    members = [(k, field(k, record[k])) for k in keys if k in record]
    members += [(k, "null") for k in keys if k not in record and k not in ("resolved", "integrity", "permissions",
                                                                             "dependencies") and draw(st.booleans())]
    members += [(name, json.dumps(junk)) for name, junk in draw(st.lists(
        st.tuples(st.sampled_from(["x", "Resolved", "extra"]), st.recursive(
            st.none() | st.booleans() | finite | texts, lambda inner: st.lists(inner, max_size=2), max_leaves=4)),
        max_size=2))]
    members = draw(st.permutations(members))
    return "{\r\n" + ",".join(json.dumps(k) + " : " + v for k, v in members) + "}"


@settings(max_examples=300, deadline=None)
@given(lockfiles, st.data())
def test_written_and_read_text_match_the_reference(tmp_path_factory, lockfile, data):
    path = tmp_path_factory.mktemp("gen") / "lock.json"
    qc.write_lockfile(str(path), to_json(data.draw, lockfile, "lockfile"))
    assert path.read_text(encoding="utf-8") == render(lockfile, indented=True) + "\n"
    compact = qc.read_lockfile(str(path))
    assert compact == render(lockfile)
    qc.write_lockfile(str(path), compact)  # the cycle is stable
    assert qc.read_lockfile(str(path)) == compact


# ---- numbers -------------------------------------------------------------------

def bits(x):
    return struct.pack("<d", x)


def significant_digits(number_text):
    """A number's digits without its sign, point, exponent and outer zeros."""
    return number_text.split("e")[0].lstrip("-").replace(".", "").strip("0")


@settings(max_examples=500, deadline=None)
@given(finite)
def test_every_written_double_reads_back_identical_from_the_fewest_digits(tmp_path_factory, x):
    path = tmp_path_factory.mktemp("num") / "lock.json"
    qc.write_lockfile(str(path), entry_doc(audit_score=x))
    written = path.read_text()
    # Python's repr holds the fewest digits that read back as the same double.
    number = written.split('"audit_score": ', 1)[1].split(",", 1)[0]
    assert significant_digits(number) == significant_digits(repr(x))
    back = json.loads(qc.read_lockfile(str(path)))["skills"]["a"]["audit_score"]
    assert bits(back) == bits(x)
    qc.write_lockfile(str(path), qc.read_lockfile(str(path)))
    assert path.read_text() == written


decimal_texts = st.builds(
    lambda sign, whole, fraction, exponent: sign + whole + fraction + exponent,
    st.sampled_from(["", "-"]),
    st.from_regex(r"\A(0|[1-9][0-9]{0,40})\Z"),
    st.sampled_from([""]) | st.from_regex(r"\A\.[0-9]{1,40}\Z"),
    st.sampled_from([""]) | st.builds(lambda e, s, n: e + s + str(n), st.sampled_from("eE"),
                                      st.sampled_from(["", "+", "-"]), st.integers(0, 400)))


@settings(max_examples=1000, deadline=None)
@given(decimal_texts)
def test_decimal_text_reads_as_the_correctly_rounded_double(tmp_path_factory, text):
    path = tmp_path_factory.mktemp("dec") / "lock.json"
    document = entry_doc().replace('"permissions": {}', '"permissions": {}, "audit_score": ' + text)
    expected = float(text)
    if math.isinf(expected):
        with pytest.raises(ValueError, match=r"^number out of range at line 1 column \d+$"):
            qc.write_lockfile(str(path), document)
        return
    qc.write_lockfile(str(path), document)
    back = json.loads(qc.read_lockfile(str(path)))["skills"]["a"]["audit_score"]
    assert bits(back) == bits(expected)


@pytest.mark.parametrize("text, value", [
    ("1e-400", 0.0), ("-1e-400", -0.0), ("0e999999999999", 0.0), ("-0.0e-5", -0.0),
    ("1" + "0" * 308, 1e308), ("2.4703282292062328e-324", 5e-324), ("1.7976931348623158e308", 1.7976931348623157e308),
    ("18446744073709551615", 18446744073709551615.0), ("-9223372036854775808", -9223372036854775808.0),
])
def test_number_limits(lock, text, value):
    document = entry_doc().replace('"permissions": {}', '"permissions": {}, "audit_score": ' + text)
    assert bits(json.loads(normalise(lock, document))["skills"]["a"]["audit_score"]) == bits(value)


# ---- reading files ---------------------------------------------------------------

def read_failure(path):
    with pytest.raises(OSError) as caught:
        qc.read_lockfile(str(path))
    assert type(caught.value) is OSError  # never FileNotFoundError and the like
    assert caught.value.errno is None
    return str(caught.value)


def test_reading_a_missing_file(tmp_path):
    assert read_failure(tmp_path / "absent.json") == host.failure(host.CODE.file_not_found)


def test_reading_a_directory(tmp_path):
    assert read_failure(tmp_path) == host.failure(host.CODE.directory_read)


@pytest.mark.parametrize("content, message", [
    (b"", "EOF while parsing a value at line 1 column 0"),
    (b"\xef\xbb\xbf" + EMPTY.encode(), "expected value at line 1 column 1"),
    ("{\"lockfileVersion\":1,\"skills\":{\"caf\xe9\":[]}}".encode("latin-1"), "stream did not contain valid UTF-8"),
    (b'{"a":"\xed\xa0\x80"}', "stream did not contain valid UTF-8"),   # an encoded surrogate
    (b'{"a":"\xc0\xaf"}', "stream did not contain valid UTF-8"),       # an overlong slash
    (b'{"a":"\xf4\x90\x80\x80"}', "stream did not contain valid UTF-8"),  # above U+10FFFF
    (b'{"a":"\xe2\x82"}', "stream did not contain valid UTF-8"),       # cut off
])
def test_reading_content_that_is_not_a_lockfile(lock, content, message):
    lock.write_bytes(content)
    assert read_failure(lock) == message


def test_reading_windows_line_breaks_and_utf8(lock):
    lock.write_bytes('{\r\n  "lockfileVersion": 1,\r\n  "skills": {"café": ["r", "i", {}, null]}\r\n}\r\n'.encode())
    assert '"café":{"resolved":"r"' in qc.read_lockfile(str(lock))


@pytest.mark.parametrize("operation", [
    lambda path: qc.read_lockfile(path),
    lambda path: qc.write_lockfile(path, EMPTY),
])
def test_nul_in_a_path(tmp_path, operation):
    with pytest.raises(OSError) as caught:
        operation(str(tmp_path / "lock\0.json"))
    assert type(caught.value) is OSError
    assert str(caught.value) == "strings passed to WinAPI cannot contain NULs"
    assert os.listdir(tmp_path) == []


# ---- writing files -----------------------------------------------------------------

def write_failure(path, document=EMPTY):
    with pytest.raises(OSError) as caught:
        qc.write_lockfile(str(path), document)
    assert type(caught.value) is OSError
    assert caught.value.errno is None
    return str(caught.value)


def test_invalid_content_touches_nothing(tmp_path, lock):
    lock.write_text("old")
    with pytest.raises(ValueError, match=r"^missing field `lockfileVersion` at line 1 column 2$"):
        qc.write_lockfile(str(lock), "{}")
    assert lock.read_text() == "old"
    assert os.listdir(tmp_path) == ["lock.json"]


def test_a_longer_file_is_replaced_entirely(lock):
    lock.write_text("x" * 10_000)
    qc.write_lockfile(str(lock), EMPTY)
    assert lock.read_text() == '{\n  "lockfileVersion": 1,\n  "skills": {}\n}\n'


def test_missing_parent_directory_creates_nothing(tmp_path):
    assert write_failure(tmp_path / "no" / "lock.json") == host.failure(host.CODE.folder_not_found)
    assert os.listdir(tmp_path) == []


def test_an_empty_path_creates_nothing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert write_failure("") == host.failure(host.CODE.empty_path)
    assert read_failure("") == host.failure(host.CODE.empty_path)
    assert os.listdir(tmp_path) == []


def test_a_directory_is_refused_and_left_alone(tmp_path):
    (tmp_path / "dir").mkdir()
    assert write_failure(tmp_path / "dir") == host.failure(host.CODE.directory_write)
    assert os.listdir(tmp_path) == ["dir"] and os.listdir(tmp_path / "dir") == []


@host.posix_only("permission bits")
def test_permission_bits_are_kept(lock):
    lock.write_text("old")
    lock.chmod(0o640)
    qc.write_lockfile(str(lock), EMPTY)
    assert lock.stat().st_mode & 0o7777 == 0o640


def test_a_symbolic_link_is_kept_and_its_target_replaced(tmp_path):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "lock.json"
    target.write_text("old")
    target.chmod(0o600)
    link = tmp_path / "lock.json"
    host.symlink(os.path.join("real", "lock.json"), link)
    qc.write_lockfile(str(link), EMPTY)
    assert link.is_symlink() and os.readlink(link) == os.path.join("real", "lock.json")
    assert qc.read_lockfile(str(target)) == EMPTY
    assert not host.POSIX or target.stat().st_mode & 0o7777 == 0o600
    assert sorted(os.listdir(tmp_path)) == ["lock.json", "real"] and os.listdir(tmp_path / "real") == ["lock.json"]


def test_a_dangling_symbolic_link_gets_its_file(tmp_path):
    link = tmp_path / "lock.json"
    host.symlink("made.json", link)
    qc.write_lockfile(str(link), EMPTY)
    assert link.is_symlink() and qc.read_lockfile(str(tmp_path / "made.json")) == EMPTY


def test_a_link_loop_fails_as_the_host_reports_it(tmp_path):
    host.symlink("b", tmp_path / "a")
    host.symlink("a", tmp_path / "b")
    assert write_failure(tmp_path / "a") == host.failure(host.CODE.link_loop)
    assert sorted(os.listdir(tmp_path)) == ["a", "b"]


@pytest.mark.skipif(not host.ROOT_USER, reason="giving a file to another user needs root on a POSIX host")
def test_the_replaced_file_keeps_its_owner_and_group(tmp_path):
    target = tmp_path / "real.json"
    target.write_text("old")
    os.chown(target, 65534, 65534)
    (tmp_path / "lock.json").symlink_to("real.json")
    qc.write_lockfile(str(tmp_path / "lock.json"), EMPTY)
    st_ = target.stat()
    assert (st_.st_uid, st_.st_gid) == (65534, 65534) and qc.read_lockfile(str(target)) == EMPTY


def protected_links_enforced():
    try:
        with open("/proc/sys/fs/protected_symlinks") as fh:
            return fh.read().strip() == "1"
    except OSError:
        return False


@pytest.mark.skipif(not host.ROOT_USER or not protected_links_enforced(),
                    reason="needs root and the kernel's protection of links in sticky folders")
def test_a_protected_link_is_not_followed(tmp_path):
    # Another user's link in a sticky world-writable folder is a classic trap:
    # the kernel refuses to follow it, and so does the writer.
    shared = tmp_path / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    victim = tmp_path / "victim"
    victim.write_text("precious")
    os.symlink(victim, shared / "lock.json")
    os.lchown(shared / "lock.json", 65534, 65534)
    assert write_failure(shared / "lock.json") == host.failure(host.CODE.access_denied)
    assert victim.read_text() == "precious"


@host.posix_only("device nodes")
def test_a_device_is_written_not_replaced(tmp_path):
    # The machine's own /dev/null only where this process could never replace it.
    device = "/dev/null"
    if host.ROOT_USER:
        device = tmp_path / "null"
        os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    qc.write_lockfile(str(device), EMPTY)
    assert stat.S_ISCHR(os.stat(device).st_mode)


def test_a_name_near_the_length_limit(tmp_path):
    target = tmp_path / ("n" * 250)
    qc.write_lockfile(str(target), EMPTY)
    assert qc.read_lockfile(str(target)) == EMPTY and os.listdir(tmp_path) == [target.name]


@host.posix_only("permission bits")
def test_read_only_file_and_directory():
    def check(folder):
        lock = folder / "lock.json"
        lock.write_text("old")
        lock.chmod(0o444)
        assert write_failure(lock) == host.failure(host.CODE.access_denied)
        assert lock.read_text() == "old"
        locked = folder / "locked"
        locked.mkdir()
        (locked / "lock.json").write_text("old")
        locked.chmod(0o555)
        try:
            assert write_failure(locked / "lock.json") == host.failure(host.CODE.access_denied)
            assert os.listdir(locked) == ["lock.json"]
        finally:
            locked.chmod(0o755)

    host.unprivileged(check)


@host.posix_only("a file size limit (RLIMIT_FSIZE)")
def test_a_failed_write_keeps_the_old_file_whole_and_leaves_no_temporary(tmp_path, lock):
    """A file size limit makes the write itself fail, part-way through."""
    old = render({"lockfileVersion": 1, "skills": {}}, indented=True) + "\n"
    lock.write_text(old)
    big = json.dumps({"lockfileVersion": 1, "skills": {f"s{i}": ["r" * 100, "i", {}, None] for i in range(200)}})
    script = textwrap.dedent(f"""
        import resource, signal, quillet_core as qc
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        try:
            qc.write_lockfile({str(lock)!r}, {big!r})
        except OSError as e:
            print(type(e).__name__, e)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == f"OSError {host.failure(errno.EFBIG)}"
    assert lock.read_text() == old
    assert os.listdir(tmp_path) == ["lock.json"]
