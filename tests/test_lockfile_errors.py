"""Every way lockfile text is refused: the description and the line and
column, through write_lockfile (ValueError) and read_lockfile (OSError).

In the tables a "‸" marks where the error is reported; it is taken out of
the document and turned into the expected line and column (in bytes)."""
import re

import pytest
from hypothesis import given, settings, strategies as st

import quillet_core as qc

MARK = "‸"
V = '{"lockfileVersion":1,"skills":%s}'                            # a document around a skills map
E = V % '{"a":%s}'                                                  # ... around one entry
P = E % '{"resolved":"r","integrity":"i","permissions":%s}'        # ... around its permissions


def refusal(tmp_path, document):
    target = tmp_path / "lock.json"
    with pytest.raises(ValueError) as caught:
        qc.write_lockfile(str(target), document)
    assert type(caught.value) is ValueError
    assert not target.exists()
    return str(caught.value)


def expected(marked, description):
    assert marked.count(MARK) == 1
    before = marked[: marked.index(MARK)].encode()
    line = before.count(b"\n") + 1
    column = len(before) - (before.rfind(b"\n") + 1)
    return marked.replace(MARK, ""), f"{description} at line {line} column {column}"


# The examples the lockfile's users know, with their texts in full.
@pytest.mark.parametrize("document, message", [
    ("", "EOF while parsing a value at line 1 column 0"),
    ("\ufeff{}", "expected value at line 1 column 1"),
    ("{}", "missing field `lockfileVersion` at line 1 column 2"),
    ('{"lockfileVersion":1}', "missing field `skills` at line 1 column 21"),
    ('{\n"lockfileVersion": 1\n}', "missing field `skills` at line 3 column 1"),
    ('{"skills":{},"skills":{}}', "duplicate field `skills` at line 1 column 21"),
    ('{"lockfileVersion":-1,"skills":{}}', "invalid value: integer `-1`, expected u32 at line 1 column 21"),
    ('{"lockfileVersion":1.0,"skills":{}}', "invalid type: floating point `1.0`, expected u32 at line 1 column 22"),
    ('{"lockfileVersion":1e0,"skills":{}}', "invalid type: floating point `1.0`, expected u32 at line 1 column 22"),
    ('{"lockfileVersion":"1","skills":{}}', 'invalid type: string "1", expected u32 at line 1 column 22'),
    ('{"lockfileVersion":1,"skills":{}}x', "trailing characters at line 1 column 34"),
    ("[1]", "invalid length 1, expected struct Lockfile with 2 elements at line 1 column 3"),
    ("[1,{},2]", "trailing characters at line 1 column 7"),
    (E % '["r","i",{}]', "invalid length 3, expected struct LockEntry with 5 elements at line 1 column 47"),
    (P % "null", "invalid type: null, expected struct Permissions at line 1 column 85"),
    (E % '{"resolved":"r","integrity":"i","permissions":{},"dependencies":null}',
     "invalid type: null, expected a map at line 1 column 103"),
])
def test_known_examples(tmp_path, document, message):
    assert refusal(tmp_path, document) == message


SYNTAX = [
    # the end of the text
    ("  \n ‸", "EOF while parsing a value"),
    ("{‸", "EOF while parsing an object"),
    ('{"lockfileVersion"‸', "EOF while parsing an object"),
    ('{"lockfileVersion":‸', "EOF while parsing a value"),
    ('{"lockfileVersion":1‸', "EOF while parsing an object"),
    ('{"lockfileVersion":1,‸', "EOF while parsing a value"),
    ('{"lockfileVersion":1,"skills":{"a":["r",‸', "EOF while parsing a value"),
    ('{"lockfileVersion":1,"skills":{"a":["r"‸', "EOF while parsing a list"),
    ("[1,{}‸", "EOF while parsing a list"),
    ('{"lockfileVersion":1,"skills":{"a‸', "EOF while parsing a string"),
    ('{"lockfileVersion":1,"skills":{"a\\‸', "EOF while parsing a string"),
    ('{"lockfileVersion":1,"skills":{"a\\u00‸', "EOF while parsing a string"),
    ('{"lockfileVersion":1,"skills":{"\\ud800‸', "EOF while parsing a string"),
    ('{"lockfileVersion":1,"skills":{"\\ud800\\‸', "EOF while parsing a string"),
    ('{"lockfileVersion":nul‸', "EOF while parsing a value"),
    ('{"lockfileVersion":-‸', "EOF while parsing a value"),
    ('{"lockfileVersion":1.‸', "EOF while parsing a value"),
    ('{"lockfileVersion":1e‸', "EOF while parsing a value"),
    ('{"lockfileVersion":1E+‸', "EOF while parsing a value"),
    # characters that cannot stand where they are
    ('{"lockfileVersion":}‸', "expected value"),
    ("{\"lockfileVersion\":'‸1'}", "expected value"),
    ('{"lockfileVersion":no‸pe}', "expected ident"),
    (P % '{"subprocess":tu‸re}', "expected ident"),
    ('{"lockfileVersion" 1‸}', "expected `:`"),
    ('{"lockfileVersion":1 "‸skills":{}}', "expected `,` or `}`"),
    ("[1 {‸}]", "expected `,` or `]`"),
    ("{l‸ockfileVersion:1}", "key must be a string"),
    ('{"lockfileVersion":1,,‸}', "key must be a string"),
    ('{"lockfileVersion":1,"skills":{},}‸', "trailing comma"),
    ('{"lockfileVersion":1,"skills":{"a":["r","i",{},]‸}}', "trailing comma"),
    ("[1,{},]‸", "trailing comma"),
    ("[1 ,\n{} , ]‸", "trailing comma"),
    ('{"lockfileVersion":1,"skills":{}}\r\n\n  }‸', "trailing characters"),
    ('{"lockfileVersion":1,"skills":{"a":["r","i",{},null,{},1‸]}}', "trailing characters"),
    ("[1,{},‸", "trailing characters"),
    # numbers
    ('{"lockfileVersion":01‸}', "invalid number"),
    ('{"lockfileVersion":-x‸}', "invalid number"),
    ('{"lockfileVersion":1.x‸}', "invalid number"),
    ('{"lockfileVersion":1e+x‸}', "invalid number"),
    ('{"lockfileVersion":1e400‸}', "number out of range"),
    ('{"lockfileVersion":-2.5e309‸}', "number out of range"),
    (E % ('["r","i",{},1' + "0" * 400 + "‸]"), "number out of range"),
    (E % '["r","i",{},0.00001e400‸]', "number out of range"),
    # strings
    ('{"lockfileVersion":1,"skills":{"a\t‸b":', "control character (\\u0000-\\u001F) found while parsing a string"),
    ('{"lockfileVersion":1,"skills":{"a\n‸b":', "control character (\\u0000-\\u001F) found while parsing a string"),
    ('{"lockfileVersion":1,"skills":{"a\\q‸b":', "invalid escape"),
    ('{"lockfileVersion":1,"skills":{"\\u00g‸0":', "invalid escape"),
    ('{"lockfileVersion":1,"skills":{"\\udc00‸":', "lone leading surrogate in hex escape"),
    ('{"lockfileVersion":1,"skills":{"\\ud800\\u0041‸":', "lone leading surrogate in hex escape"),
    ('{"lockfileVersion":1,"skills":{"\\ud800\\ud800‸":', "lone leading surrogate in hex escape"),
    ('{"lockfileVersion":1,"skills":{"\\ud800"‸:', "unexpected end of hex escape"),
    ('{"lockfileVersion":1,"skills":{"\\ud800\\n‸":', "unexpected end of hex escape"),
    ('{"lockfileVersion":1,"skills":{"\\ud800x‸":', "unexpected end of hex escape"),
]


@pytest.mark.parametrize("marked, description", SYNTAX)
def test_syntax_errors(tmp_path, marked, description):
    document, message = expected(marked, description)
    assert refusal(tmp_path, document) == message


MODEL = [
    # the document and its version
    ('{"skills":{}}‸', "missing field `lockfileVersion`"),
    ('{"lockfileVersion" :1, "lockfileVersion"  \n ‸:2}', "duplicate field `lockfileVersion`"),
    ('{"lockfileVersion":4294967296‸,"skills":{}}', "invalid value: integer `4294967296`, expected u32"),
    ('{"lockfileVersion":-9223372036854775808‸,"skills":{}}',
     "invalid value: integer `-9223372036854775808`, expected u32"),
    ('{"lockfileVersion":-9223372036854775809‸,"skills":{}}',
     "invalid type: floating point `-9.223372036854776e+18`, expected u32"),
    ('{"lockfileVersion":18446744073709551616‸,"skills":{}}',
     "invalid type: floating point `1.8446744073709552e+19`, expected u32"),
    ('{"lockfileVersion":-0‸,"skills":{}}', "invalid type: floating point `-0.0`, expected u32"),
    ('{"lockfileVersion":1e16‸,"skills":{}}', "invalid type: floating point `1e+16`, expected u32"),
    ('{"lockfileVersion":25e-8‸,"skills":{}}', "invalid type: floating point `2.5e-7`, expected u32"),
    ('{"lockfileVersion":true‸,"skills":{}}', "invalid type: boolean `true`, expected u32"),
    ('{"lockfileVersion":null‸,"skills":{}}', "invalid type: null, expected u32"),
    ('{"lockfileVersion":‸[1],"skills":{}}', "invalid type: sequence, expected u32"),
    ('{"lockfileVersion": ‸{},"skills":{}}', "invalid type: map, expected u32"),
    # reading order: an early model error wins over a later syntax error
    ('{"lockfileVersion":"1"‸,"skills":{"a', 'invalid type: string "1", expected u32'),
    ("null‸", "invalid type: null, expected struct Lockfile"),
    ("5‸", "invalid type: integer `5`, expected struct Lockfile"),
    ("  false‸", "invalid type: boolean `false`, expected struct Lockfile"),
    ("[]‸", "invalid length 0, expected struct Lockfile with 2 elements"),
    ('[ 1 ,\n "1"‸]', 'invalid type: string "1", expected a map'),
    # skills and entries
    (V % "‸[]", "invalid type: sequence, expected a map"),
    (V % "null‸", "invalid type: null, expected a map"),
    (V % '{"a":5‸}', "invalid type: integer `5`, expected struct LockEntry"),
    (V % '{"a":"x"‸}', 'invalid type: string "x", expected struct LockEntry'),
    (E % "{}‸", "missing field `resolved`"),
    (E % '{"permissions":{},"integrity":"i","resolved":"r","resolved"‸:"s"}', "duplicate field `resolved`"),
    (E % '{"resolved":"r","permissions":{}}‸', "missing field `integrity`"),
    (E % '{"resolved":"r","integrity":"i"}‸', "missing field `permissions`"),
    (E % '{"resolved":"r","integrity":"i","permissions":{},"audit_score":null,"audit_score"‸:null}',
     "duplicate field `audit_score`"),
    (E % '{"resolved":5‸}', "invalid type: integer `5`, expected a string"),
    (E % '[]‸', "invalid length 0, expected struct LockEntry with 5 elements"),
    (E % '["r","i",{},"85"‸]', 'invalid type: string "85", expected f64'),
    (E % '["r","i",{},‸[85]]', "invalid type: sequence, expected f64"),
    (E % '["r","i",{},null,null‸]', "invalid type: null, expected a map"),
    (E % '["r","i",{},null,{"x":1‸}]', "invalid type: integer `1`, expected a string"),
    (E % '["r","i",{},null,{"x":"1","x":2‸}]', "invalid type: integer `2`, expected a string"),
    # permissions
    (P % "[]‸", "invalid length 0, expected struct Permissions with 3 elements"),
    (P % "[null,null]‸", "invalid length 2, expected struct Permissions with 3 elements"),
    (P % '{"network":true‸}', "invalid type: boolean `true`, expected struct NetworkPermissions"),
    (P % '{"network":[]‸}', "invalid length 0, expected struct NetworkPermissions with 1 element"),
    (P % '{"network":{"outbound":"x"‸}}', 'invalid type: string "x", expected a sequence'),
    (P % '{"network":{"outbound":["x",1‸]}}', "invalid type: integer `1`, expected a string"),
    (P % '{"network":{"outbound":[],"outbound"‸:[]}}', "duplicate field `outbound`"),
    (P % '{"filesystem":"rw"‸}', 'invalid type: string "rw", expected struct FilesystemPermissions'),
    (P % '{"filesystem":[null]‸}', "invalid length 1, expected struct FilesystemPermissions with 2 elements"),
    (P % '{"filesystem":{"write":[true‸]}}', "invalid type: boolean `true`, expected a string"),
    (P % '{"subprocess":1‸}', "invalid type: integer `1`, expected a boolean"),
    (P % '{"subprocess":"yes"‸}', 'invalid type: string "yes", expected a boolean'),
]


@pytest.mark.parametrize("marked, description", MODEL)
def test_model_errors(tmp_path, marked, description):
    document, message = expected(marked, description)
    assert refusal(tmp_path, document) == message


# The found phrase shows a string with its quotes, backslashes and control
# characters escaped; other characters stand as they are.
@pytest.mark.parametrize("literal, phrase", [
    (r'"a\"b\\c/"', r'string "a\"b\\c/"'),
    (r'"\t\r\n\u0000"', r'string "\t\r\n\0"'),
    (r'"\u0001\u001f\b\f"', r'string "\u{1}\u{1f}\u{8}\u{c}"'),
    (r'"\u007f\u0085"', r'string "\u{7f}\u{85}"'),
    ('"é€😀ā"', 'string "é€😀ā"'),
    (r'"\ud83d\ude00"', 'string "😀"'),
    ('""', 'string ""'),
])
def test_found_string_phrase(tmp_path, literal, phrase):
    message = refusal(tmp_path, '{"lockfileVersion":%s}' % literal)
    assert message == f"invalid type: {phrase}, expected u32 at line 1 column {19 + len(literal.encode())}"


def test_values_of_unknown_keys_are_skipped_whatever_their_depth_or_size(tmp_path):
    deep_list = "[" * 1_000_000 + "]" * 1_000_000
    deep_map = '{"k":' * 200_000 + "null" + "}" * 200_000
    odd = r'["\udc00", "\ud800x", 1e999999, -0.0e-99999, {"a":1,"a":{}}, true, false, null, ""]'
    target = tmp_path / "lock.json"
    for extra in (deep_list, deep_map, odd):
        document = '{"x":%s,"lockfileVersion":1,"skills":{"s":["r","i",{"x":%s},null]},"y":%s}' % (extra, extra, extra)
        qc.write_lockfile(str(target), document)
        assert qc.read_lockfile(str(target)).startswith('{"lockfileVersion":1,"skills":{"s":{"resolved":"r"')


@pytest.mark.parametrize("extra, description", [
    ("[" * 1_000_000 + "‸", "EOF while parsing a list"),
    ('{"a":{' + "‸", "EOF while parsing an object"),
    ("[1,]‸", "trailing comma"),
    ('{"a":1,}‸', "trailing comma"),
    ('{"a" 1‸}', "expected `:`"),
    ('{"a":1 "‸b"}', "expected `,` or `}`"),
    ("{1‸:1}", "key must be a string"),
    ("[1 2‸]", "expected `,` or `]`"),
    ("tru‸", "EOF while parsing a value"),
    ("[nulL‸]", "expected ident"),
    ('"\\x‸"', "invalid escape"),
    ('"\\u12x‸4"', "invalid escape"),
    ('"a\x01‸"', "control character (\\u0000-\\u001F) found while parsing a string"),
    ("-‸", "EOF while parsing a value"),
    ("01‸", "invalid number"),
    ("]‸", "expected value"),
], ids=lambda value: value if len(value) <= 40 else f"{value[:8]}...{len(value)} characters")
def test_malformed_values_of_unknown_keys_still_fail(tmp_path, extra, description):
    document, message = expected('{"x": %s' % extra, description)
    assert refusal(tmp_path, document) == message


def test_read_lockfile_reports_refusals_as_plain_oserror(tmp_path):
    target = tmp_path / "lock.json"
    target.write_bytes(b'{\n  "lockfileVersion": 1\n}')
    with pytest.raises(OSError) as caught:
        qc.read_lockfile(str(target))
    assert type(caught.value) is OSError
    assert str(caught.value) == "missing field `skills` at line 3 column 1"
    assert caught.value.errno is None and caught.value.filename is None


json_ish = st.lists(st.sampled_from(
    list('{}[],:" \n\t\\') + ["null", "true", "1", "-0.5e3", '"lockfileVersion"', '"skills"', '"resolved"',
                              '"a"', "\\u", "d800", "\\udc00", "é", "\x00", "1e999"]), max_size=40).map("".join)


@settings(max_examples=2000, deadline=None)
@given(st.one_of(json_ish, st.text(max_size=60)))
def test_any_text_is_written_or_refused_with_a_position(tmp_path_factory, text):
    target = tmp_path_factory.mktemp("any") / "lock.json"
    try:
        qc.write_lockfile(str(target), text)
    except ValueError as e:
        assert re.fullmatch(r".+ at line \d+ column \d+", str(e), re.S)
        assert not target.exists()
    else:
        assert qc.read_lockfile(str(target)).startswith('{"lockfileVersion":')
