"""Where the build with only the calls every POSIX host has (tools/test-portable)
differs from the Linux build: which system calls it makes, and a folder that
may be passed through but not listed."""
import ctypes
import json
import os
import platform
import subprocess
import sys
import textwrap

import pytest

import host
from archive_builders import package
from test_sandbox import DOCUMENT, WRITTEN, python_refusing

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the two builds are Linux's")

O_TMPFILE_ONLY = 0o20000000  # the bit of O_TMPFILE that O_DIRECTORY does not have
AT_EMPTY_PATH = 0x1000
# Linux's own calls, each refused with a failure that no fallback hides.
LINUX_CALLS = [["openat2", "EIO", None], ["openat", "EIO", O_TMPFILE_ONLY], ["linkat", "EIO", AT_EMPTY_PATH]]
EIO_TEXT = f"{os.strerror(5)} (os error 5)"
DENIED_TEXT = f"{os.strerror(13)} (os error 13)"
PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 24, 1, 2

CHILD = """
    import json, os, sys
    import quillet_core as qc
    data, dest, lock, document = sys.argv[1:5]
    seen = {}
    for name, call in [("extract", lambda: qc.extract_tarball(open(data, "rb").read(), dest)),
                       ("new lockfile", lambda: qc.write_lockfile(lock, document)),
                       ("replaced lockfile", lambda: qc.write_lockfile(lock, document))]:
        try:
            seen[name] = call()
        except OSError as failure:
            seen[name] = str(failure)
    print(json.dumps(seen))
"""


def test_the_portable_build_makes_none_of_linuxs_own_calls(tmp_path):
    data = tmp_path / "package.tgz"
    data.write_bytes(package({"deep/er/a.txt": b"a", "b.txt": b"b"}))
    dest, lock = tmp_path / "dest", tmp_path / "lock.json"
    (dest / "deep").mkdir(parents=True)  # a folder opened beneath dest, not made
    seen = python_refusing(LINUX_CALLS, CHILD, data, dest, lock, DOCUMENT)
    if host.PORTABLE_POSIX:
        assert seen == {"extract": ["deep/er/a.txt", "b.txt"], "new lockfile": None, "replaced lockfile": None}
        assert lock.read_text() == WRITTEN and sorted(os.listdir(tmp_path)) == ["dest", "lock.json", "package.tgz"]
    else:
        assert seen == {"extract": "IO error: " + EIO_TEXT, "new lockfile": EIO_TEXT, "replaced lockfile": EIO_TEXT}


def ignoring_no_permission_bits():
    """Run in a child before it starts the program: a root caller gives up the
    capabilities that let it pass over permission bits, for good (the program
    is then bound by them as any owner is); anyone else is bound already."""
    if os.geteuid() == 0:
        libc = ctypes.CDLL(None, use_errno=True)
        for capability in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
            if libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
                raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def test_a_folder_that_may_be_passed_through_but_not_listed(tmp_path):
    """Linux opens folder handles with O_PATH, and the portable path with
    O_SEARCH where the C library has it: creating beneath such a folder needs
    only what a path would. Without O_SEARCH (glibc) the portable path opens
    folders for reading, and such a folder is refused."""
    dest = tmp_path / "dest"
    hidden = dest / "hidden"
    hidden.mkdir(parents=True)
    hidden.chmod(0o333)  # may be passed through and written, not listed
    data = tmp_path / "package.tgz"
    data.write_bytes(package({"hidden/a.txt": b"a"}))
    try:
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(CHILD), data, dest, hidden / "lock.json",
                                 DOCUMENT], capture_output=True, text=True, preexec_fn=ignoring_no_permission_bits)
    finally:
        hidden.chmod(0o755)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout)
    if host.PORTABLE_POSIX and platform.libc_ver()[0] == "glibc":
        assert seen == {"extract": "IO error: " + DENIED_TEXT, "new lockfile": DENIED_TEXT,
                        "replaced lockfile": DENIED_TEXT}
        assert os.listdir(hidden) == []
    else:
        assert seen == {"extract": ["hidden/a.txt"], "new lockfile": None, "replaced lockfile": None}
        assert sorted(os.listdir(hidden)) == ["a.txt", "lock.json"]
