"""Python objects with odd behaviour at the boundary: each gives an ordinary
exception (or is converted for what it yields), never a crash."""
import gc
import sys

import pytest

import quillet_core as qc


class LyingLength(list):
    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return self.length


@pytest.mark.parametrize("length", [0, 1, 10**6, sys.maxsize, OverflowError("huge"), RuntimeError("len failed")])
def test_length_is_only_a_hint(length):
    assert qc.is_path_allowed("b", LyingLength(["a", "b"], length)) is True


class Yields:
    """A sequence whose iteration yields whatever it is given."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        for item in self.items:
            if isinstance(item, BaseException):
                raise item
            yield item


@pytest.mark.parametrize(
    "sequence, error, message",
    [
        (Yields("a", 3), TypeError, "argument 'allowed_paths': 'int' object is not an instance of 'str'"),
        (Yields("a", None), TypeError, "argument 'allowed_paths': 'None' is not an instance of 'str'"),
        (Yields("a", b"b"), TypeError, "argument 'allowed_paths': 'bytes' object is not an instance of 'str'"),
        (Yields("a", TypeError("from iterator")), TypeError, "argument 'allowed_paths': from iterator"),
        (Yields("a", KeyError("k")), KeyError, "'k'"),
    ],
)
def test_iteration_failures_are_reported_for_the_parameter(sequence, error, message):
    with pytest.raises(error) as raised:
        qc.is_path_allowed("x", sequence)
    if message is not None:
        assert str(raised.value) == message


# Every route by which a text reaches the operations.
@pytest.mark.parametrize("call", [
    pytest.param(lambda: qc.is_path_allowed("\ud800", []), id="text argument"),
    pytest.param(lambda: qc.is_path_allowed("a", ["ok", "\udfff"]), id="list item viewed"),
    pytest.param(lambda: qc.resolve_version(["1.0.0", "\udc80"], "*"), id="list item held"),
    pytest.param(lambda: qc.is_path_allowed("a", ("ok", "\udfff")), id="tuple item"),
    pytest.param(lambda: qc.is_path_allowed("a", Yields("ok", "\udcff")), id="iterated item"),
])
def test_lone_surrogates_raise_unicode_encode_error_unchanged(call):
    with pytest.raises(UnicodeEncodeError):
        call()


def test_iterator_that_empties_its_own_list():
    class Emptying(list):
        def __iter__(self):
            yield "first"
            self.clear()
            gc.collect()
            yield "second"

    assert qc.is_path_allowed("second", Emptying(["x"] * 100)) is True


def test_items_yielded_only_once_stay_alive_for_the_call():
    class Fresh:
        def __len__(self):
            return 3

        def __getitem__(self, index):
            return "p"

        def __iter__(self):
            # Each item is a new object that nobody else holds.
            return ("".join(["dir/", str(i), "/**"]) for i in range(3))

    assert qc.is_path_allowed("dir/2/x", Fresh()) is True


def test_str_subclasses_are_read_for_their_text_not_their_methods():
    class Shouty(str):
        def __str__(self):
            return "NOT THIS"

        def encode(self, *args, **kwargs):
            raise AssertionError("never called")

    assert qc.is_domain_allowed(Shouty("a.test"), [Shouty("*.test")]) is True
    assert qc.Permissions([Shouty("x")]).network_outbound == ["x"]
    assert type(qc.Permissions([Shouty("x")]).network_outbound[0]) is str


def test_keywords_that_are_not_names():
    with pytest.raises(TypeError):
        qc.is_path_allowed("a", [], **{1: 2})
    with pytest.raises(TypeError):
        qc.Permissions(**{b"fs_read": []})
    with pytest.raises(TypeError, match="unexpected keyword argument"):
        qc.Permissions(**{"fs_read\ud800": []})


def test_type_names_that_fail_to_read_count_as_not_numpy():
    class Meta(type):
        def __getattribute__(cls, name):
            if name in ("__module__", "__name__"):
                raise RuntimeError("no names here")
            return super().__getattribute__(name)

    odd = Meta("bool_", (), {})()
    with pytest.raises(TypeError, match=r"^argument 'subprocess': 'bool_' object is not an instance of 'bool'$"):
        qc.Permissions(subprocess=odd)


def test_items_stay_alive_when_a_later_argument_drops_them():
    first = ["".join(["a", str(i)]) for i in range(20)]

    class Dropper:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            raise IndexError

        def __iter__(self):
            first.clear()  # the only other references to the items of the first argument
            gc.collect()
            yield "r"

    permissions = qc.Permissions(first, Dropper())
    assert permissions.network_outbound == [f"a{i}" for i in range(20)]
    assert permissions.filesystem_read == ["r"]
