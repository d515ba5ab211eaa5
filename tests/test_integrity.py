"""verify_integrity: the "sha512-" string of the bytes, compared as text."""
import base64
import hashlib

import pytest
from hypothesis import given, strategies as st

import quillet_core as qc


def integrity(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


@pytest.mark.parametrize("data", [b"", b"a", b"ab", b"abc", bytes(range(256)) * 3, b"\0" * 1_000_003])
def test_returns_the_integrity_string(data):
    expected = integrity(data)
    got = qc.verify_integrity(data, expected)
    assert type(got) is str and got == expected and len(got) == 95 and got.endswith("==")


@given(st.binary(max_size=4096))
def test_matches_hashlib_for_any_bytes(data):
    assert qc.verify_integrity(data, integrity(data)) == integrity(data)


def digest_variants(data):
    good = integrity(data)
    return {
        "trailing newline": good + "\n",
        "leading space": " " + good,
        "capital prefix": "SHA512-" + good[7:],
        "no padding": good.rstrip("="),
        "url-safe": good.replace("+", "-").replace("/", "_"),
        "sha256": "sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode(),
        "two digests": good + " " + good,
        "empty": "",
        "not an integrity string": "ünïcode\u2028text",
    }


@pytest.mark.parametrize("variant", list(digest_variants(b"")))
def test_anything_but_the_exact_string_is_a_mismatch(variant):
    data = b"package bytes ++//" * 7
    expected = digest_variants(data)[variant]
    if integrity(data) == expected:
        pytest.skip("variant coincides with the exact string for these bytes")
    with pytest.raises(ValueError) as raised:
        qc.verify_integrity(data, expected)
    assert raised.value.args == (f"SHA-512 mismatch: expected {expected}, got {integrity(data)}",)


@given(st.binary(max_size=64), st.text(max_size=40))
def test_mismatch_quotes_expected_verbatim(data, expected):
    if expected == integrity(data):
        return
    with pytest.raises(ValueError) as raised:
        qc.verify_integrity(data, expected)
    assert str(raised.value) == "SHA-512 mismatch: expected " + expected + ", got " + integrity(data)


def test_bytes_subclass_is_accepted_and_bytearray_refused():
    class Payload(bytes):
        pass

    data = Payload(b"subclass")
    assert qc.verify_integrity(data, integrity(b"subclass")) == integrity(b"subclass")
    with pytest.raises(TypeError):
        qc.verify_integrity(bytearray(b"x"), integrity(b"x"))
    with pytest.raises(TypeError):
        qc.verify_integrity(memoryview(b"x"), integrity(b"x"))
