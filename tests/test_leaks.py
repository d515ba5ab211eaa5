"""Every function and constructor, called many times with valid and failing
arguments, must not grow the native heap or the interpreter's objects.

The native heap is read from the C library's allocator statistics, which
count every byte in use (no page-level noise as with RSS); objects kept
alive by a reference leak show up in tracemalloc. QUILLET_LEAK_ROUNDS sets
the rounds per call (the default is the short form that CI runs)."""
import ctypes
import ctypes.util
import functools
import gc
import gzip
import io
import os
import sys
import tarfile
import tracemalloc

import pytest

import host
import quillet_core as qc
from archive_builders import package

ROUNDS = int(os.environ.get("QUILLET_LEAK_ROUNDS", "3000"))


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def glibc_mallinfo2():
    """glibc's allocator statistics, or None where the C library has none."""
    if not host.POSIX:
        return None
    function = getattr(ctypes.CDLL(ctypes.util.find_library("c")), "mallinfo2", None)
    if function is not None:
        function.restype = MallInfo2
    return function


mallinfo2 = glibc_mallinfo2()


def native_heap_in_use():
    info = mallinfo2()
    return info.uordblks + info.hblkhd


LOCKFILE = ('{"lockfileVersion":1,"skills":{"b":{"resolved":"r","integrity":"i","permissions":'
            '{"network":{"outbound":["x"]},"filesystem":null},"audit_score":1.5,"dependencies":{"d":"1"}},'
            '"a":["r","i",{},null]}}')


def link_package():
    archive = io.BytesIO()
    with tarfile.open(fileobj=archive, mode="w:gz") as tar:
        link = tarfile.TarInfo("package/link")
        link.type = tarfile.SYMTYPE
        link.linkname = "/etc/passwd"
        tar.addfile(link)
    return archive.getvalue()


GOOD_PACKAGE = package({"a.txt": b"hello", "lib/b.js": b"x" * 5000})
LINK_PACKAGE = link_package()
LONG_LIST = [f"1.{i}.0" for i in range(1000)]
LONG_DATA = bytes(10_000)
BUDGET = qc.Permissions(["*.a.test"], ["r/**"], ["w/**"], False)
SKILL = qc.Permissions(["x.a.test", "evil.test"], ["r/x", "../y"], ["w/z", "q"], True)

# Each call takes the folder it may write in.
CALLS = {
    "Permissions": lambda root: qc.Permissions(["a", "b"], ("c",), [], True),
    "Permissions refused": lambda root: qc.Permissions(["a"], ["b", 1]),
    "Permissions subprocess refused": lambda root: qc.Permissions(["a"], subprocess=1),
    "getters": lambda root: (SKILL.network_outbound, SKILL.filesystem_read, SKILL.filesystem_write, SKILL.subprocess),
    "check_permission_budget": lambda root: qc.check_permission_budget(BUDGET, SKILL, "s"),
    "collect_permission_violations": lambda root: [
        (v.skill_name, v.requested, v.violation_type) for v in qc.collect_permission_violations(BUDGET, SKILL, "s")],
    "is_path_allowed": lambda root: qc.is_path_allowed("r/x", ["r/**"] * 20),
    "is_domain_allowed iterator protocol": lambda root: qc.is_domain_allowed("a", range(0)),
    "binding errors": lambda root: qc.is_path_allowed("a", [], extra=1),
    "conversion errors": lambda root: qc.is_path_allowed("a", ["ok"] * 10 + [1]),
    "surrogate": lambda root: qc.is_path_allowed("a", ["\ud800"]),
    "verify_integrity": lambda root: qc.verify_integrity(GOOD_PACKAGE, "sha512-wrong"),
    "extract_tarball": lambda root: qc.extract_tarball(GOOD_PACKAGE, str(root / "out")),
    "extract_tarball refused": lambda root: qc.extract_tarball(LINK_PACKAGE, str(root / "refused")),
    "extract_tarball corrupt": lambda root: qc.extract_tarball(gzip.compress(b"x" * 700)[:-12], str(root / "c")),
    "resolve_version": lambda root: qc.resolve_version(["1.0.0", "1.2.0-beta.1+b", "x", "2.0.0"], ">=1.0, <2"),
    # Long enough to run with the lock released, its items held meanwhile.
    "resolve_version long list": lambda root: qc.resolve_version(LONG_LIST, ">=1.0, <2"),
    "verify_integrity long data": lambda root: qc.verify_integrity(LONG_DATA, "sha512-wrong"),
    "read_lockfile": lambda root: qc.read_lockfile(str(root / "skills.lock")),
    "read_lockfile missing": lambda root: qc.read_lockfile(str(root / "missing")),
    "write_lockfile": lambda root: qc.write_lockfile(str(root / "skills.lock"), LOCKFILE),
    "write_lockfile refused": lambda root: qc.write_lockfile(str(root / "skills.lock"),
                                                             '{"lockfileVersion":1,"skills":{"a":[]}}'),
}


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    folder = tmp_path_factory.mktemp("leaks")
    qc.write_lockfile(str(folder / "skills.lock"), LOCKFILE)
    return folder


def run(call, rounds):
    for _ in range(rounds):
        try:
            call()
        except Exception:  # the failing calls raise on purpose; internal failures are not Exceptions
            pass


@pytest.mark.skipif(mallinfo2 is None, reason="needs glibc's mallinfo2 to read the native heap")
@pytest.mark.parametrize("name", list(CALLS))
def test_repeated_calls_do_not_leak(root, name):
    call = functools.partial(CALLS[name], root)
    run(call, max(ROUNDS // 10, 50))  # warm caches and free lists
    gc.collect()
    tracemalloc.start()
    heap_before = native_heap_in_use()
    traced_before, _ = tracemalloc.get_traced_memory()
    run(call, ROUNDS)
    gc.collect()
    traced_after, _ = tracemalloc.get_traced_memory()
    heap_after = native_heap_in_use()
    tracemalloc.stop()
    # Even one leaked small object per call would exceed these bounds.
    assert traced_after - traced_before < ROUNDS * 8, f"Python objects grew by {traced_after - traced_before} bytes"
    assert heap_after - heap_before < ROUNDS * 8 + 256 * 1024, f"native heap grew by {heap_after - heap_before} bytes"


class Iterated:
    """A sequence read through the iterator protocol."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


@pytest.mark.parametrize("call", [
    pytest.param(lambda items: qc.resolve_version(items, "*"), id="list held while the lock is released"),
    pytest.param(lambda items: qc.resolve_version(tuple(items), "*"), id="tuple"),
    pytest.param(lambda items: qc.is_path_allowed("x", items), id="list viewed with the lock held"),
    pytest.param(lambda items: qc.is_path_allowed("x", Iterated(items)), id="iterated"),
    pytest.param(lambda items: qc.Permissions(items, items, Iterated(items), True), id="constructor"),
    pytest.param(lambda items: qc.is_path_allowed("x", items + [1]), id="failed conversion"),
])
def test_items_viewed_by_a_call_keep_their_reference_counts(call):
    item = "".join(["1.", "2", ".3"])  # a new object, not a shared constant
    items = [item] * 1000
    before = sys.getrefcount(item)
    for _ in range(10):
        try:
            call(items)
        except TypeError:
            pass
    assert sys.getrefcount(item) == before
