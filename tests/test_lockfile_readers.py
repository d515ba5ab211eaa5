"""The two lockfile readers agree: the fast one (simdjson's index, where the
build found simdjson) and the exact one give, for the same bytes, the same
compact text or the same failure text. Documents are generated in object
form with the values where a SIMD parser and the exact reader could part
ways (-0, zero, numbers beyond 64 bits or a double's range, long
significands, escapes, unpaired surrogates, repeated keys, unknown keys),
then mutated byte by byte. The native test program reads each document both
ways (tests/native/test_lockfile_readers.cpp) and says which reader took it:
built for Linux here, and the hand-picked texts once more in the Windows
job, cross-built and run under wine."""
import json
import os
import pathlib
import struct
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from test_native import host_environment
from test_windows import WINE, WINESERVER, windows_build, wine_environment  # noqa: F401 (a fixture)

ROOT = pathlib.Path(__file__).resolve().parent.parent
CASE = "lockfile readers agree"
LINUX_ONLY = pytest.mark.skipif(not sys.platform.startswith("linux"),
                                reason="Linux only: elsewhere the Windows job runs the texts cross-built")


def frames(texts):
    """The documents as the native test reads them: a 4-byte length and the bytes, each."""
    return b"".join(struct.pack("<I", len(t)) + t for t in texts)


def routes(out):
    """Whether the fast reader is built, and for each text the reader that took it."""
    lines = out.splitlines()
    return "fast reader built" in lines, [line for line in lines if line in ("indexed", "exact")]


@pytest.fixture(scope="module")
def read_both_ways(tmp_path_factory):
    """Runs the native test on documents; returns "indexed" or "exact" for each."""
    work = tmp_path_factory.mktemp("readers")
    documents = work / "documents"
    documents.write_bytes(b"")
    env = {**host_environment(), "QUILLET_READER_DOCUMENTS": str(documents)}
    built = subprocess.run([ROOT / "tools" / "native-tests", CASE], env=env, capture_output=True, text=True,
                           timeout=900)
    assert built.returncode == 0, built.stdout + built.stderr
    folder = "native-sanitized" if os.environ.get("QUILLET_SANITIZE") == "1" else "native"
    program = ROOT / "build" / folder / "quillet_native_tests"

    def run(texts):
        documents.write_bytes(frames(texts))
        result = subprocess.run([program, CASE], env=env, capture_output=True, timeout=300)
        out = result.stdout.decode("utf-8", "replace")
        assert result.returncode == 0, out + result.stderr.decode("utf-8", "replace")
        return routes(out)
    return run


# ---- the texts where the two could part ---------------------------------------------

ENTRY = '{"resolved":"r","integrity":"i","permissions":{}}'


def doc(skills="{}", version="1", extra=""):
    return f'{{"lockfileVersion":{version},"skills":{skills}{extra}}}'.encode()


def score(text):
    return doc('{"a":{"resolved":"r","integrity":"i","permissions":{},"audit_score":%s}}' % text)


SUBPROCESS = '{"a":{"resolved":"r","integrity":"i","permissions":{"subprocess":%s}}}'

TRAPS = {
    # Texts the fast reader takes whole.
    "plain": (doc('{"b":%s,"a":%s}' % (ENTRY, ENTRY)), "indexed"),
    "full entry": (doc('{"a":{"resolved":"r","integrity":"i","permissions":{"network":{"outbound":["x"]},'
                       '"filesystem":{"read":null,"write":["w",""]},"subprocess":false},"audit_score":92.5,'
                       '"dependencies":{"z":"1","y":"2"}}}'), "indexed"),
    "whitespace everywhere": (b' \r\n{ "lockfileVersion" :\t1 , "skills" : { "a" : { "resolved" : "r" ,'
                              b' "integrity" : "i" , "permissions" : { "subprocess" : true } } } }\n ', "indexed"),
    "escapes decoded alike": (doc('{"\\u00e9\\ud83d\\ude00\\n\\"\\/":{"r\\u0065solved":"\\t\\u0001",'
                                  '"integrity":"\\\\","permissions":{}}}'), "indexed"),
    "repeated skill keeps the last": (doc('{"a":%s,"a":{"resolved":"2","integrity":"i","permissions":{}}}'
                                          % ENTRY), "indexed"),
    "repeated dependency keeps the last": (doc('{"a":{"resolved":"r","integrity":"i","permissions":{},'
                                               '"dependencies":{"d":"1","d":"2"}}}'), "indexed"),
    "negative zero integer as score": (score("-0"), "indexed"),
    "zero as score": (score("0"), "indexed"),
    "zero as version": (doc(version="0"), "indexed"),
    "negative zero double": (score("-0.0"), "indexed"),
    "underflow keeps its sign": (score("-1e-400"), "indexed"),
    "subnormal": (score("5e-324"), "indexed"),
    "long significand": (score("1.00000000000000011102230246251565404236316680908203125"), "indexed"),
    "exponent beyond 22": (score("8.98846567431158e307"), "indexed"),
    "halfway above 2^53": (score("9007199254740993"), "indexed"),
    "largest u64": (score("18446744073709551615"), "indexed"),
    "smallest i64": (score("-9223372036854775808"), "indexed"),
    "integer beyond 64 bits": (score("18446744073709551616"), "indexed"),
    "integer below -2^63": (score("-9223372036854775809"), "indexed"),
    # Texts left to the exact reader.
    "unknown keys": (doc(extra=',"x":[1,{"y":null}],"z":"\\u00e9"'), "exact"),
    "negative zero as version": (doc(version="-0"), "exact"),
    "version beyond u32": (doc(version="4294967296"), "exact"),
    "version as a double": (doc(version="1.0"), "exact"),
    "score out of range": (score("1e400"), "exact"),
    "bad numbers": (score("01"), "exact"),
    "bad fraction": (score("1."), "exact"),
    "lone minus": (score("-"), "exact"),
    "number run into a string": (score('1"x"'), "exact"),
    "strings run together": (doc('{"a":{"resolved":"r""s","integrity":"i","permissions":{}}}'), "exact"),
    "string run into a word": (doc('{"a":{"resolved":"r"x,"integrity":"i","permissions":{}}}'), "exact"),
    "literal cut short": (doc(SUBPROCESS % "tru"), "exact"),
    "literal run on": (doc(SUBPROCESS % "truex"), "exact"),
    "missing comma": (b'{"lockfileVersion":1 "skills":{}}', "exact"),
    "missing colon": (b'{"lockfileVersion" 1,"skills":{}}', "exact"),
    "bracket for brace": (b'{"lockfileVersion":1,"skills":{]}', "exact"),
    "bad escape": (doc('{"a":{"resolved":"\\u00g0","integrity":"i","permissions":{}}}'), "exact"),
    "raw control character": (doc('{"a":{"resolved":"\x01","integrity":"i","permissions":{}}}'), "exact"),
    "huge number in an unknown key": (doc(extra=',"x":1e400'), "exact"),
    "unpaired surrogate in an unknown key": (doc(extra=',"x":"\\ud800"'), "exact"),
    "unpaired surrogate in a name": (doc('{"\\udc00":%s}' % ENTRY), "exact"),
    "deep nesting in an unknown key": (doc(extra=',"x":' + "[" * 2000 + "]" * 2000), "exact"),
    "array form": (b'[1,{"a":["r","i",{},null]}]', "exact"),
    "entry in array form": (doc('{"a":["r","i",{},null]}'), "exact"),
    "repeated field": (doc(extra=',"skills":{}'), "exact"),
    "missing field": (b'{"lockfileVersion":1}', "exact"),
    "wrong type": (doc('{"a":{"resolved":1,"integrity":"i","permissions":{}}}'), "exact"),
    "null permissions": (doc('{"a":{"resolved":"r","integrity":"i","permissions":null}}'), "exact"),
    "null dependencies": (doc('{"a":{"resolved":"r","integrity":"i","permissions":{},"dependencies":null}}'),
                          "exact"),
    "byte order mark": (b"\xef\xbb\xbf" + doc(), "exact"),
    "overlong UTF-8": (doc('{"\xc0\xaf":%s}' % ENTRY).replace(b"\xc3\x80\xc2\xaf", b"\xc0\xaf"), "exact"),
    "encoded surrogate": (doc().replace(b'"skills"', b'"\xed\xa0\x80"'), "exact"),
    "trailing characters": (doc() + b" x", "exact"),
    "trailing comma": (doc('{"a":%s,}' % ENTRY), "exact"),
    "empty": (b"", "exact"),
    "cut off": (doc(ENTRY)[:-3], "exact"),
}


def assert_trap_routes(built, taken):
    if not built:
        assert set(taken) == {"exact"}
        return
    assert dict(zip(TRAPS, taken)) == {name: route for name, (_, route) in TRAPS.items()}


@LINUX_ONLY
def test_texts_where_a_simd_parser_and_the_exact_reader_part(read_both_ways):
    assert_trap_routes(*read_both_ways([text for text, _ in TRAPS.values()]))


@pytest.mark.windows_job
def test_texts_where_the_readers_part_on_windows(windows_build, tmp_path):
    documents = tmp_path / "documents"
    documents.write_bytes(frames([text for text, _ in TRAPS.values()]))
    env = {**wine_environment(), "QUILLET_READER_DOCUMENTS": "Z:" + str(documents).replace("/", "\\")}
    try:
        result = subprocess.run([WINE, str(windows_build / "quillet_native_tests.exe"), CASE], capture_output=True,
                                text=True, env=env, timeout=600)
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    assert_trap_routes(*routes(result.stdout))


# ---- generated and mutated documents -------------------------------------------------

names = st.text(st.characters(blacklist_categories=("Cs",)), max_size=6)
number_texts = st.one_of(
    st.integers(-2**70, 2**70).map(str),
    st.floats(allow_nan=False, allow_infinity=False).map(repr),
    st.sampled_from(["-0", "0", "-0.0", "0e5", "1e400", "-1e-400", "5e-324", "2.4703282292062327e-324",
                     "1.7976931348623157e308", "1.7976931348623159e308", "123456789012345678901234567890e-20",
                     "0.1e-999", "1E+2", "4294967295", "4294967296"]),
    st.from_regex(r"\A-?(0|[1-9][0-9]{0,30})(\.[0-9]{1,30})?([eE][+-]?[0-9]{1,3})?\Z"))


@st.composite
def json_string(draw, text):
    """`text` as a JSON string, escaped in one of the ways JSON allows."""
    kind = draw(st.sampled_from(["plain", "ascii", "slash"]))
    if kind == "plain":
        return json.dumps(text, ensure_ascii=False)
    quoted = json.dumps(text, ensure_ascii=True)
    return quoted.replace("/", "\\/") if kind == "slash" else quoted


@st.composite
def member_list(draw, members):
    """Members joined as an object, shuffled, sometimes repeated, with unknown keys mixed in."""
    members = list(members)
    if members and draw(st.integers(0, 19)) == 0:
        members.append(draw(st.sampled_from(members)))
    junk = st.sampled_from(['null', '[1,{"y":[]}]', '-0', '{"a":"b"}', '"\\ud800"', '1e400', '12345678901234567890123'])
    if draw(st.integers(0, 39)) == 0:
        members.append((draw(st.sampled_from(['"x"', '"Resolved"', '"extra"'])), draw(junk)))
    members = draw(st.permutations(members))
    space = draw(st.sampled_from(["", " ", "\n  ", "\r\n"]))
    return "{" + ",".join(f"{space}{key}{space}:{space}{value}" for key, value in members) + space + "}"


def string_list(draw):
    if draw(st.integers(0, 3)) == 0:
        return "null"
    return "[" + ",".join(draw(json_string(t)) for t in draw(st.lists(names, max_size=3))) + "]"


def section(draw, keys):
    if draw(st.integers(0, 2)) == 0:
        return "null"
    return draw(member_list([(f'"{k}"', string_list(draw)) for k in keys if draw(st.booleans())]))


@st.composite
def entry_text(draw):
    members = [('"resolved"', draw(json_string(draw(names)))), ('"integrity"', draw(json_string(draw(names))))]
    permissions = []
    if draw(st.booleans()):
        permissions.append(('"network"', section(draw, ["outbound"])))
    if draw(st.booleans()):
        permissions.append(('"filesystem"', section(draw, ["read", "write"])))
    if draw(st.booleans()):
        permissions.append(('"subprocess"', draw(st.sampled_from(["true", "false", "null"]))))
    members.append(('"permissions"', draw(member_list(permissions))))
    if draw(st.booleans()):
        members.append(('"audit_score"', draw(st.just("null") | number_texts | st.floats(0, 100).map(repr))))
    if draw(st.booleans()):
        pairs = [(draw(json_string(k)), draw(json_string(v))) for k, v in draw(st.lists(st.tuples(names, names),
                                                                                         max_size=3))]
        members.append(('"dependencies"', draw(member_list(pairs))))
    return draw(member_list(members))


@st.composite
def lockfile_text(draw):
    skills = [(draw(json_string(n)), draw(entry_text())) for n in draw(st.lists(names, max_size=4))]
    version = draw(st.integers(0, 2**32 + 1).map(str) if draw(st.integers(0, 4)) else number_texts)
    text = draw(member_list([('"lockfileVersion"', version), ('"skills"', draw(member_list(skills)))]))
    return text.encode()


TOKENS = [b"-0", b"0", b"1e400", b"\\ud800", b"\\u0065", b'"', b"\\", b",", b"}", b"]", b"[", b"{", b":", b"null",
          b"\xef\xbb\xbf", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x00", b"\t", b"\xc3\xa9"]


@st.composite
def mutated(draw, text):
    """`text` with a few bytes changed, cut, repeated or inserted."""
    data = bytearray(text)
    for _ in range(draw(st.integers(1, 3))):
        at = draw(st.integers(0, len(data)))
        kind = draw(st.sampled_from(["insert", "delete", "replace", "repeat", "cut"]))
        if kind == "insert":
            data[at:at] = draw(st.sampled_from(TOKENS))
        elif kind == "delete":
            del data[at:at + draw(st.integers(1, 4))]
        elif kind == "replace" and at < len(data):
            data[at] = draw(st.integers(0, 255))
        elif kind == "repeat":
            data[at:at] = data[at:at + draw(st.integers(1, 12))]
        elif kind == "cut":
            del data[at:]
    return bytes(data)


documents = lockfile_text() | lockfile_text().flatmap(mutated)


@LINUX_ONLY
@settings(max_examples=100, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(documents, min_size=1, max_size=20))
def test_generated_and_mutated_documents_read_alike(read_both_ways, texts):
    read_both_ways(texts)
