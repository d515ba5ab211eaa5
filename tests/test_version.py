"""Version resolution: the version and range grammars, matching, the order of
versions, and resolve_version over lists of published versions.

Everything is observed through resolve_version, the only function that
exposes this subsystem: a version text "parses" when some range that would
take it returns it, a range "matches" a version when resolving a one-entry
list returns that entry, and the order shows in which entry wins.
"""

import random
import re

import pytest
from hypothesis import given, settings, strategies as st

from quillet_core import resolve_version

U64_MAX = 2**64 - 1


def parses_as_version(text):
    """True when `text` is accepted as a version: "*" takes every release, and
    ">=M.m.p-0" every pre-release of M.m.p (and every release above it)."""
    probes = ["*"]
    numbers = re.match(r"(\d+)\.(\d+)\.(\d+)", text)
    if numbers and all(int(n) <= U64_MAX for n in numbers.groups()):
        probes.append(">={}.{}.{}-0".format(*(int(n) for n in numbers.groups())))
    return any(resolve_version([text], probe) == text for probe in probes)


def matches(range_text, version):
    return resolve_version([version], range_text) == version


# ---------------------------------------------------------------- versions


@pytest.mark.parametrize(
    "text, accepted",
    [
        ("0.0.0", True),
        ("1.2.3", True),
        ("18446744073709551615.0.0", True),
        ("0.18446744073709551615.18446744073709551615", True),
        ("18446744073709551616.0.0", False),  # one above the 64-bit range
        ("0.0.18446744073709551616", False),
        ("99999999999999999999.0.0", False),
        ("01.0.0", False),
        ("1.00.0", False),
        ("1.0.00", False),
        ("1.0", False),
        ("1", False),
        ("", False),
        ("v1.0.0", False),
        ("=1.0.0", False),
        (" 1.0.0", False),
        ("1.0.0 ", False),
        ("1.0.0\t", False),
        ("1.0.0\n", False),
        ("1.0.0.0", False),
        ("1..0.0", False),
        ("1.0.", False),
        ("-1.0.0", False),
        ("+1.0.0", False),
        ("\uff11.0.0", False),  # a full-width digit is not a digit here
        # pre-release and build tags
        ("1.0.0-0", True),
        ("1.0.0-0a", True),
        ("1.0.0--", True),
        ("1.0.0-alpha-1.x-y", True),
        ("1.0.0-rc.1+build.7", True),
        ("1.0.0+007", True),
        ("1.0.0+0.00.a-b", True),
        ("1.0.0-" + "1" * 30, True),
        ("1.0.0-" + "a" * 300 + "+" + "b" * 300, True),
        ("1.0.0-00", False),
        ("1.0.0-01", False),
        ("1.0.0-a.01", False),
        ("1.0.0-", False),
        ("1.0.0+", False),
        ("1.0.0-+b", False),
        ("1.0.0-a+", False),
        ("1.0.0-a..b", False),
        ("1.0.0-a.", False),
        ("1.0.0-.a", False),
        ("1.0.0+a..b", False),
        ("1.0.0+.a", False),
        ("1.0.0-a_b", False),
        ("1.0.0-a b", False),
        ("1.0.0-\u00e9", False),
        ("1.0.0+b+c", False),
        ("1.0.0+b-c", True),  # "-" is an identifier character in a build tag
    ],
)
def test_version_grammar(text, accepted):
    assert parses_as_version(text) is accepted


# ------------------------------------------------------------------ ranges

# Versions that any lenient reading of a refused range would take.
BAIT = ["0.0.0", "0.1.0", "0.2.7", "1.0.0", "1.1.0", "1.2.0", "1.2.3", "1.5.0", "2.0.0", "1.2.3-alpha"]


@pytest.mark.parametrize(
    "range_text",
    [
        "",
        "   ",
        "garbage",
        "**",
        "*.*",
        "x.1",
        "*1",
        "*, 1.0",
        "* ,",
        "1.0, *",
        "x.x.x",
        ">=1.0 <2.0",
        "1.0,",
        "1.0,,2.0",
        ",1.0",
        "=>1.0",
        "~>1.0",
        "==1.0",
        "!=1.0",
        "> =1.0",
        "1.*.3",
        "1.x.0",
        "1.2.x-alpha",
        "1.2-alpha",
        "1.2.x+build",
        "1.2.3\t",
        "\t1.2.3",
        "1.2.3.4",
        "1.2.3-",
        "1.2.3-01",
        "1.2.3+",
        "1.2.3-a..b",
        "01.2.3",
        "1.02",
        "18446744073709551616",
        "1.2.",
        ">=",
        "v1.2.3",
        "1.2.3 || 2.0.0",
        "1.2.3 - 2.0.0",
    ],
)
def test_refused_ranges_give_none(range_text):
    assert resolve_version(BAIT, range_text) is None


@pytest.mark.parametrize("range_text", ["*", "x", "X", "  x  ", " *", "X   "])
def test_whole_range_wildcard_takes_the_greatest_release(range_text):
    assert resolve_version(BAIT, range_text) == "2.0.0"


def test_at_most_32_terms():
    assert resolve_version(["1.0.0"], ", ".join([">=0.0.1"] * 32)) == "1.0.0"
    assert resolve_version(["1.0.0"], ",".join(["<2"] * 31 + ["1.x"])) == "1.0.0"
    assert resolve_version(["1.0.0"], ", ".join([">=0.0.1"] * 33)) is None
    assert resolve_version(["1.0.0"], ", ".join([">=0.0.1"] * 32) + ",") is None


@pytest.mark.parametrize(
    "range_text, version, expected",
    [
        # no operator: caret, or wildcard when a part is "*", "x" or "X"
        ("1.2.3", "1.9.0", True),
        ("1.2.3", "1.2.2", False),
        ("1.x", "1.7.3", True),
        ("1.x", "2.0.0", False),
        ("1.2.*", "1.2.9", True),
        ("1.2.*", "1.3.0", False),
        ("1.X.x", "1.9.9", True),
        ("1", "1.9.9", True),
        ("^1.x", "1.0.0", True),
        ("^1.x", "1.99.0", True),
        ("^1.x", "2.0.0", False),
        # spaces: only around operators, terms and commas
        (">= 1.2.3 , < 2.0.0 ", "1.5.0", True),
        ("  >=1.2.3,<2.0.0", "2.0.0", False),
        ("~ 1.2", "1.2.5", True),
        # build metadata in a term is checked, then dropped
        ("=1.2.3+build", "1.2.3", True),
        ("1.2.3-alpha+build", "1.2.3-alpha", True),
        ("=1.2.3-alpha+build", "1.2.3-alpha", True),
        ("=1.2.3-alpha+build", "1.2.3-alpha+other", True),
        # caret
        ("^1.2.3", "1.2.3", True),
        ("^1.2.3", "1.9.0", True),
        ("^1.2.3", "2.0.0", False),
        ("^1.2.3", "1.2.2", False),
        ("^1.2", "1.10.0", True),
        ("^1.2", "1.1.9", False),
        ("^0.2.3", "0.2.9", True),
        ("^0.2.3", "0.2.2", False),
        ("^0.2.3", "0.3.0", False),
        ("^0.0.3", "0.0.3", True),
        ("^0.0.3", "0.0.3+b", True),
        ("^0.0.3", "0.0.4", False),
        ("^0.0.3", "0.1.0", False),
        ("^0", "0.9.9", True),
        ("^0", "1.0.0", False),
        ("0.2", "0.2.7", True),
        ("0.2", "0.3.0", False),
        ("^0.0", "0.0.9", True),
        ("^0.0", "0.1.0", False),
        ("^1.2.3-beta", "1.2.3-beta.2", True),
        ("^1.2.3-beta", "1.2.3-alpha", False),
        ("^1.2.3-beta", "1.2.3", True),
        ("^1.2.3-beta", "1.3.0-beta", False),  # a pre-release of another version
        # tilde
        ("~1.2.3", "1.2.3", True),
        ("~1.2.3", "1.2.9", True),
        ("~1.2.3", "1.2.2", False),
        ("~1.2.3", "1.3.0", False),
        ("~1.2", "1.2.0", True),
        ("~1.2", "1.3.0", False),
        ("~1", "1.7.0", True),
        ("~1", "2.0.0", False),
        ("~1.2.3-rc.1", "1.2.3-rc.2", True),
        ("~1.2.3-rc.1", "1.2.3-beta", False),
        # comparisons
        (">1.2", "1.3.0", True),
        (">1.2", "1.2.9", False),
        (">1", "2.0.0", True),
        (">1", "1.9.9", False),
        (">1.2.3", "1.2.3+build", False),
        ("<=1.2", "1.2.9", True),
        ("<=1.2", "1.3.0", False),
        ("<1.2", "1.2.0", False),
        ("<1.2", "1.1.99", True),
        ("<1.2.3", "1.2.3-alpha", False),  # no term names a pre-release
        ("<1.2.3-beta", "1.2.3-alpha", True),
        ("<1.2.3-beta", "1.2.3-beta", False),
        ("<=1.2.3-beta", "1.2.3-beta", True),
        (">=1.2.3", "1.2.3", True),
        (">=1.x", "1.0.0", True),
        (">=1.x", "0.9.0", False),
        (">=18446744073709551615.18446744073709551615.18446744073709551615",
         "18446744073709551615.18446744073709551615.18446744073709551615", True),
        ("<18446744073709551615", "18446744073709551614.99.99", True),
        # pre-releases are reached only by a term naming their numbers
        (">=1.0.0-alpha", "1.0.0-beta", True),
        (">=1.0.0-alpha", "1.0.1", True),
        (">=1.0.0-alpha", "1.0.1-alpha", False),
        (">=1.0.0-alpha", "1.0.0-0", False),
        (">=1.0.0-alpha, <2.0.0", "1.0.0-rc.1", True),
        (">=1.0.0, <=1.0.1-rc", "1.0.1-beta", True),
        ("*", "1.0.0-alpha", False),
        ("1.0.x", "1.0.0-alpha", False),
        # equality: pre-release text exact, build ignored
        ("=1.0.0", "1.0.0+build", True),
        ("=1.0.0", "1.0.0-rc.1", False),
        ("=1.0.0-rc.1", "1.0.0-rc.1+b", True),
        ("=1.0.0-rc.1", "1.0.0-rc.1.0", False),
        ("=1.0", "1.0.7", True),
        ("=1.0", "1.1.0", False),
        # every term must match
        (">=1.0.0, <1.5.0", "1.5.0", False),
        (">=1.0.0, <1.5.0, 1.2.x", "1.2.4", True),
        (">=1.0.0, <1.5.0, 1.2.x", "1.3.0", False),
    ],
)
def test_range_matching(range_text, version, expected):
    assert matches(range_text, version) is expected


# ------------------------------------------------------------------- order

# Ascending. Numeric identifiers by value (without limit), numeric below
# alphanumeric, alphanumeric bytewise ("-" < digits < upper < lower case),
# fewer identifiers lower; no pre-release above any pre-release, no build
# below any build, equal builds by value ordered by their leading zeros.
ORDER_CHAIN = [
    "1.0.0-0",
    "1.0.0-0.0",
    "1.0.0-2",
    "1.0.0-10",
    "1.0.0-" + "9" * 29,
    "1.0.0-" + "1" * 30,
    "1.0.0--",
    "1.0.0-0a",
    "1.0.0-A",
    "1.0.0-Beta",
    "1.0.0-alpha",
    "1.0.0-alpha.1",
    "1.0.0-alpha.beta",
    "1.0.0-alpha1",
    "1.0.0-beta",
    "1.0.0-beta.2",
    "1.0.0-beta.11",
    "1.0.0-rc.1",
    "1.0.0-rc.1+zzz",
    "1.0.0",
    "1.0.0+0",
    "1.0.0+00",
    "1.0.0+1",
    "1.0.0+1.0",
    "1.0.0+01",
    "1.0.0+001",
    "1.0.0+2",
    "1.0.0+10",
    "1.0.0+a",
    "1.0.0+a.1",
    "1.0.0+b",
    "1.0.1",
    "1.2.0",
    "1.10.0",
    "2.0.0",
    "10.0.0",
    "18446744073709551615.0.0",
]


def test_order_chain_from_every_shuffled_prefix():
    rng = random.Random(5)
    for end in range(1, len(ORDER_CHAIN) + 1):
        prefix = ORDER_CHAIN[:end]
        for _ in range(3):
            shuffled = rng.sample(prefix, len(prefix))
            assert resolve_version(shuffled, ">=1.0.0-0") == prefix[-1]


def test_order_chain_agrees_with_reference_order():
    assert sorted(ORDER_CHAIN, key=order_key) == ORDER_CHAIN


def test_numbers_compare_as_numbers_not_text():
    assert resolve_version(["1.2.3", "1.10.0", "1.9.9"], "^1.2") == "1.10.0"
    assert resolve_version(["9.0.0", "10.0.0", "18446744073709551615.0.0"], "*") == "18446744073709551615.0.0"


# ----------------------------------------------------------------- resolve


@pytest.mark.parametrize(
    "available, range_text, expected",
    [
        ([], "*", None),
        (["1.0.0", "2.0.0"], "*", "2.0.0"),
        (["1.0.0-alpha"], "*", None),
        (["1.2.3", "1.10.0", "1.9.9"], "^1.2", "1.10.0"),
        (["2.0.0", "not-a-version", "v1.5.0", "1.5.0"], "<2", "1.5.0"),
        (["1.0.0", "1.0.0+build.5", "1.0.0+build.10"], "=1.0.0", "1.0.0+build.10"),
        (["1.0.0-beta", "1.0.0"], ">=1.0.0-alpha", "1.0.0"),
        (["1.0.0-beta"], ">=1.0.0-alpha", "1.0.0-beta"),
        (["1.5.0"], ">=1.0 <2.0", None),
        (["1.5.0"], ">=1.0, <2.0", "1.5.0"),
        (["1.0.0"], "", None),
        (["1.0.0"], "   ", None),
        (["1.0.0"], "garbage", None),
        ([" 1.0.0", "1.0"], "*", None),
        (["1.0.0-rc.1+build.7"], "=1.0.0-rc.1", "1.0.0-rc.1+build.7"),
        (["", "   ", "x", "1.0.0\x00", "\ud7ff"], "*", None),
        (["3.0.0", "2.5.0-rc.1", "2.4.9", "2.5.0-beta"], ">=2.5.0-alpha, <3", "2.5.0-rc.1"),
        (["3.0.0", "2.5.0-rc.1", "2.4.9", "2.5.0"], ">=2.5.0-alpha, <3", "2.5.0"),
        (["1.0.0", "1.0.0", "1.0.0"], "1", "1.0.0"),
    ],
)
def test_resolve_cases(available, range_text, expected):
    assert resolve_version(available, range_text) == expected


def test_any_sequence_of_str_is_accepted():
    assert resolve_version(("1.0.0", "0.9.0"), "*") == "1.0.0"

    class Versions:
        def __len__(self):
            return 2

        def __getitem__(self, index):
            if index >= 2:
                raise IndexError(index)
            return ["0.9.0", "1.0.0"][index]

    assert resolve_version(Versions(), "*") == "1.0.0"


def test_keywords_and_result_type():
    result = resolve_version(range="^1", available=["1.0.0", "1.2.0"])
    assert result == "1.2.0" and type(result) is str


@pytest.mark.parametrize(
    "available, range_text, names",
    [
        ("1.0.0", "*", "available"),  # a str is not a list of strings
        (["1.0.0", 1], "*", "available"),
        (["1.0.0", 1], "garbage", "available"),  # available is converted first
        (["1.0.0", None], 5, "available"),
        (5, "*", "available"),
        (["1.0.0"], 5, "range"),
        (["1.0.0"], b"*", "range"),
    ],
)
def test_wrong_argument_types_raise(available, range_text, names):
    with pytest.raises(TypeError, match=f"argument '{names}'"):
        resolve_version(available, range_text)


def test_missing_and_surplus_arguments_raise():
    with pytest.raises(TypeError):
        resolve_version(["1.0.0"])
    with pytest.raises(TypeError):
        resolve_version(["1.0.0"], "*", "extra")
    with pytest.raises(TypeError):
        resolve_version(["1.0.0"], "*", range="*")


def test_large_list_of_mixed_entries():
    available = [f"{major}.{minor}.{patch}" for major in range(5) for minor in range(30) for patch in range(30)]
    available += [f"{v}-rc.{n}" for v in available[::7] for n in range(3)] + ["junk"] * 100
    random.Random(1).shuffle(available)
    assert resolve_version(available, "^3.4.5") == "3.29.29"
    assert resolve_version(available, "~3.4.5") == "3.4.29"
    assert resolve_version(available, "<3") == "2.29.29"
    assert resolve_version(available, ">=4.29.29-rc.0") == "4.29.29"


# ---------------------------------------------------------------- properties


def _identifier_key(identifier):
    if identifier.isascii() and identifier.isdigit():
        value = identifier.lstrip("0")
        return (0, len(value), value, len(identifier))
    return (1, identifier)


def order_key(text):
    """The order of versions, written independently of the native code."""
    core, _, build = text.partition("+")
    numbers, _, pre = core.partition("-")
    major, minor, patch = (int(n) for n in numbers.split("."))
    pre_key = (1,) if not pre else (0, [_identifier_key(i) for i in pre.split(".")])
    build_key = (0,) if not build else (1, [_identifier_key(i) for i in build.split(".")])
    return (major, minor, patch, pre_key, build_key)


IDENTIFIER_CHARACTERS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-"
numbers = st.one_of(st.integers(0, 3), st.integers(0, U64_MAX))
numeric_identifier = st.one_of(st.integers(0, 12), st.integers(0, 10**40)).map(str)
alphanumeric_identifier = st.one_of(
    st.sampled_from(["alpha", "beta", "rc", "A", "-", "0a", "x-1"]),
    st.text(IDENTIFIER_CHARACTERS, min_size=1, max_size=12).filter(lambda s: not s.isdigit()),
)
prerelease_tags = st.lists(st.one_of(numeric_identifier, alphanumeric_identifier), min_size=1, max_size=4).map(
    ".".join
)
build_tags = st.lists(
    st.one_of(st.sampled_from(["0", "00", "1", "01", "007", "b"]), st.text(IDENTIFIER_CHARACTERS, min_size=1, max_size=8)),
    min_size=1,
    max_size=4,
).map(".".join)


@st.composite
def versions(draw, prerelease=True, triple=None):
    major, minor, patch = triple if triple is not None else (draw(numbers), draw(numbers), draw(numbers))
    text = f"{major}.{minor}.{patch}"
    if prerelease and draw(st.booleans()):
        text += "-" + draw(prerelease_tags)
    if draw(st.booleans()):
        text += "+" + draw(build_tags)
    return text


@given(versions())
@settings(max_examples=500)
def test_valid_versions_come_back_unchanged(text):
    assert parses_as_version(text)


small_triples = st.tuples(st.integers(0, 2), st.integers(0, 2), st.integers(0, 2))


@st.composite
def version_lists(draw):
    """Versions with many ties in their numbers and tags. Pre-releases all
    sit on the lowest numbers of the list, so that ">=low-0" takes every
    entry."""
    triples = draw(st.lists(small_triples, min_size=1, max_size=12))
    low = min(triples)
    texts = [draw(versions(prerelease=(t == low), triple=t)) for t in triples]
    extra = draw(st.lists(versions(triple=low), max_size=6))
    return low, texts + extra


@given(version_lists(), st.randoms(use_true_random=False))
@settings(max_examples=300)
def test_order_is_total_and_independent_of_list_order(case, rng):
    low, texts = case
    range_text = ">={}.{}.{}-0".format(*low)
    expected = max(texts, key=order_key)
    assert resolve_version(texts, range_text) == expected
    shuffled = rng.sample(texts, len(texts))
    with_duplicates = shuffled + rng.choices(texts, k=len(texts))
    rng.shuffle(with_duplicates)
    assert resolve_version(shuffled, range_text) == expected
    assert resolve_version(with_duplicates, range_text) == expected
    # Taking the winner out leaves the next one down: the order is a chain.
    rest = [t for t in texts if t != expected]
    if rest:
        assert resolve_version(rest, range_text) == max(rest, key=order_key)


ranges = st.sampled_from(["*", "^1", "~1.1", ">=0.1.0, <2", "<=1.1.1-rc", ">1.1.1-0", "=1.1.1-alpha", "1.x", "0.2.3"])


@given(st.lists(st.one_of(small_triples.flatmap(lambda t: versions(triple=t)), st.sampled_from(["1.1.1-rc", "1.1.1-alpha", "junk", ""])),
                max_size=15), ranges, st.randoms(use_true_random=False))
@settings(max_examples=300)
def test_result_ignores_order_and_duplicates(texts, range_text, rng):
    expected = resolve_version(texts, range_text)
    assert expected is None or expected in texts
    reordered = rng.sample(texts, len(texts)) + rng.choices(texts, k=len(texts) // 2) if texts else []
    assert resolve_version(reordered, range_text) == expected


several_ranges = st.sampled_from(
    ["*", "^1", "^0.1", "^0.0.2", "~1.1", "~2", ">1", ">=1.1", "<1", "<=1.1.1-rc", "<2, >0.2", ">1.1.1-0",
     "=1.1.1-alpha", "1.x", "0.2.*", ">=2.0.0-0, <=2.2.2", "<0", ">2.2.2"]
)


@given(st.lists(st.one_of(small_triples.flatmap(lambda t: versions(triple=t)),
                          st.sampled_from(["1.1.1-rc", "2.0.0-0", "0.0.2-a", "junk", "1.x.0", "08.0.0"])),
                max_size=20), several_ranges)
@settings(max_examples=400)
def test_resolving_a_list_takes_the_greatest_single_match(texts, range_text):
    # Each entry on its own decides whether it matches; the list picks the
    # greatest of those that do, however the walk passes over the others.
    single_matches = [t for t in texts if resolve_version([t], range_text) == t]
    expected = max(single_matches, key=order_key) if single_matches else None
    assert resolve_version(texts, range_text) == expected


def test_long_tags_in_many_terms():
    # Terms hold their pre-release tags; long ones and short ones alike must
    # survive the list of terms growing to 32.
    long_tag = "a" * 40
    terms = [f">=1.0.0-{long_tag}", "<=1.0.0-b", f"<2.0.0-{long_tag}.{'9' * 30}", "^1.0.0-0"] * 8
    range_text = ", ".join(terms)
    assert resolve_version(["1.0.0-" + "a" * 41, "1.0.0-a", "1.0.0-c"], range_text) == "1.0.0-" + "a" * 41
    assert resolve_version(["1.0.0-" + "a" * 39, "1.0.0-c", "1.0.0"], range_text) is None


# Padding that leaves the answer alone but makes the work long enough to be
# done with the lock released: megabytes of spaces after the range, or tens
# of thousands of entries that are not versions (a list that long is copied
# as it is converted; their lengths lie on both sides of those copied rather
# than held).
RANGE_PADDING = " " * 4_000_000
NOT_VERSIONS = ["x" * (i % 80) for i in range(50_000)]
long_versions = small_triples.flatmap(lambda t: versions(triple=t)).map(
    lambda text: text + ("." if "+" in text else "+") + "b" * 70)


@given(st.lists(st.one_of(small_triples.flatmap(lambda t: versions(triple=t)), long_versions,
                          st.sampled_from(["1.1.1-rc", "2.0.0-0", "junk"])), max_size=20),
       several_ranges, st.randoms(use_true_random=False))
@settings(max_examples=100)
def test_resolution_with_the_lock_released_answers_as_with_it_held(texts, range_text, rng):
    expected = resolve_version(texts, range_text)
    assert resolve_version(texts, range_text + RANGE_PADDING) == expected
    padded = list(NOT_VERSIONS)
    for text in texts:
        padded.insert(rng.randrange(len(padded) + 1), text)
    assert resolve_version(padded, range_text) == expected
    assert resolve_version(tuple(padded), range_text) == expected


@pytest.mark.parametrize("length", range(7, 81))
def test_every_entry_of_a_long_list_comes_back_exactly(length):
    # A list this long is copied as it is converted: a text of up to 64 bytes
    # in moves whose sizes depend on its length, a longer one not at all.
    filler = "bcdefghijklmnopqrstuvwxyz"[length % 25]
    winner = "1.0.0+" + filler * (length - 6)
    available = NOT_VERSIONS[:20_000] + ["1.0.0", winner, "1.0.0+a"] + NOT_VERSIONS[:3]
    assert resolve_version(available, "=1.0.0") == winner
