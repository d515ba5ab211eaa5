"""The module in sandboxes and on older kernels: system calls refused as a
seccomp profile or an older kernel refuses them (refuse_calls.py), and a
mount namespace without /proc. Each case runs in a child interpreter, which
prints what it saw as JSON; expected failures come from HOST."""
import errno
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import textwrap

import pytest

import host
import quillet_core as qc
from archive_builders import tarball

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="seccomp filters and /proc are Linux's")

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent

# This host's codes for the situations the tests bring about.
HOST = {
    "not_found": errno.ENOENT,   # a file that is not there
    "device_error": errno.EIO,   # the refusal injected into fsync
    "link_in_path": errno.ELOOP,  # a link where a folder is needed
}
# The host's answers for "no such call" (an older kernel), "not allowed"
# (a sandbox's profile) and "unknown flags" (a kernel without them).
OPENAT2_REFUSALS = ["ENOSYS", "EPERM", "EINVAL"]
AT_EMPTY_PATH = 0x1000

DOCUMENT = json.dumps({"lockfileVersion": 1, "skills": {}})
WRITTEN = '{\n  "lockfileVersion": 1,\n  "skills": {}\n}\n'


def os_text(situation):
    code = HOST[situation]
    return f"{os.strerror(code)} (os error {code})"


def refusing(rules, argv):
    """argv, run with the calls in `rules` refused."""
    return [sys.executable, str(HERE / "refuse_calls.py"), json.dumps(rules), "--", *argv]


def run_child(command, timeout=120):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if result.returncode == 3:
        pytest.skip(f"no seccomp filters here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stdout + result.stderr
    return result


def python_refusing(rules, code, *args):
    """What the child `code` printed as JSON, run with `rules` refused."""
    command = refusing(rules, [sys.executable, "-c", textwrap.dedent(code), *map(str, args)])
    return json.loads(run_child(command).stdout)


# ---------------------------------------------------------------------------
# openat2 refused: the folder walk

EXTRACT_CHILD = """
    import json, os, sys
    import quillet_core as qc
    first, second, dest, outside = sys.argv[1:5]
    seen = {"names": qc.extract_tarball(open(first, "rb").read(), dest)}
    os.mkdir(outside)
    os.symlink(outside, os.path.join(dest, "sub", "link"))
    try:
        qc.extract_tarball(open(second, "rb").read(), dest)
    except OSError as failure:
        seen["through a link"] = str(failure)
    seen["outside"] = os.listdir(outside)
    print(json.dumps(seen))
"""


@host.linux_extras("openat2 to refuse")
@pytest.mark.parametrize("refusal", OPENAT2_REFUSALS)
def test_folders_are_walked_where_openat2_is_refused(refusal, tmp_path):
    first, second = tmp_path / "first.tgz", tmp_path / "second.tgz"
    first.write_bytes(tarball([("package/sub/deep/a.txt", b"a"), ("package/b.txt", b"b")]))
    second.write_bytes(tarball([("package/sub/link/a.txt", b"a")]))
    dest, outside = tmp_path / "dest", tmp_path / "outside"
    seen = python_refusing([["openat2", refusal, None]], EXTRACT_CHILD, first, second, dest, outside)
    assert seen == {"names": ["sub/deep/a.txt", "b.txt"], "through a link": "IO error: " + os_text("link_in_path"),
                    "outside": []}
    assert (dest / "sub" / "deep" / "a.txt").read_bytes() == b"a"


@host.linux_extras("openat2 to refuse: the whole suite runs the walk")
def test_extraction_suites_and_native_tests_pass_where_openat2_is_refused():
    """Every guarantee the suites check beneath a destination holds for the walk too."""
    rules = [["openat2", "EPERM", None]]
    suites = ["-m", "pytest", "-q", "-p", "no:cacheprovider", "test_hostile_disk.py", "test_extract.py"]
    result = subprocess.run(refusing(rules, [sys.executable, *suites]), capture_output=True, text=True,
                            cwd=HERE, timeout=900)
    if result.returncode == 3:
        pytest.skip(f"no seccomp filters here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stdout[-5000:] + result.stderr[-5000:]
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    native = subprocess.run(refusing(rules, [str(ROOT / "tools" / "native-tests")]), capture_output=True,
                            text=True, env=env, timeout=900)
    assert native.returncode == 0, native.stdout + native.stderr
    assert " passed, 0 failed" in native.stdout


# ---------------------------------------------------------------------------
# Naming an unnamed temporary refused: a named temporary

WRITE_CHILD = """
    import json, os, sys
    import quillet_core as qc
    folder, document = sys.argv[1:3]
    os.chdir(folder)
    with open("kept.json", "w") as old:
        old.write("old")
    os.chmod("kept.json", 0o640)
    os.setxattr("kept.json", "user.note", b"kept")
    os.symlink("kept.json", "link.json")
    os.symlink("made.json", "dangling.json")
    for name in ["new.json", "kept.json", "link.json", "dangling.json"]:
        qc.write_lockfile(name, document)
    print(json.dumps({
        "proc": os.path.exists("/proc/self/fd"),
        "files": {name: open(name).read() for name in ["new.json", "kept.json", "made.json"]},
        "mode": oct(os.stat("kept.json").st_mode & 0o7777),
        "note": os.getxattr("kept.json", "user.note").decode(),
        "folder": sorted(os.listdir(".")),
    }))
"""
WRITE_SEEN = {
    "files": {"new.json": WRITTEN, "kept.json": WRITTEN, "made.json": WRITTEN},
    "mode": oct(0o640),
    "note": "kept",
    "folder": ["dangling.json", "kept.json", "link.json", "made.json", "new.json"],
}


@host.linux_extras("unnamed temporaries to name, nor extended attributes carried over")
def test_write_lockfile_uses_a_named_temporary_where_naming_is_refused(tmp_path):
    seen = python_refusing([["linkat", "ENOENT", None]], WRITE_CHILD, tmp_path, DOCUMENT)
    assert seen == {**WRITE_SEEN, "proc": True}


@host.linux_extras("unnamed temporaries to name, nor extended attributes carried over")
def test_write_lockfile_without_proc_or_the_capability_to_link_a_descriptor(tmp_path):
    """A minimal sandbox: an empty /proc, and linkat(AT_EMPTY_PATH) refused as
    older kernels refuse it to callers without CAP_DAC_READ_SEARCH."""
    if os.geteuid() != 0:
        pytest.skip("mounting over /proc in a namespace of its own needs root")
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the preloaded sanitizer runtime needs /proc")
    unshare = shutil.which("unshare")
    probe = subprocess.run([unshare or "unshare", "-m", "true"], capture_output=True, text=True) if unshare else None
    if not probe or probe.returncode != 0:
        pytest.skip("no private mount namespace here: " + (probe.stderr.strip() if probe else "no unshare"))
    code = textwrap.dedent(WRITE_CHILD)
    child = refusing([["linkat", "ENOENT", AT_EMPTY_PATH]], [sys.executable, "-c", code, str(tmp_path), DOCUMENT])
    mount_empty_proc = 'mount -t tmpfs none /proc && exec "$@"'
    result = run_child([unshare, "-m", "--propagation", "private", "sh", "-c", mount_empty_proc, "sh", *child])
    assert json.loads(result.stdout) == {**WRITE_SEEN, "proc": False}


# ---------------------------------------------------------------------------
# A failed write through a link to nothing

DANGLING_CHILD = """
    import json, os, sys
    import quillet_core as qc
    folder, document = sys.argv[1:3]
    os.chdir(folder)
    os.symlink("made.json", "dangling.json")
    open("there.json", "w").close()  # made by someone else: it stays
    os.symlink("there.json", "other.json")
    seen = {}
    for name in ["dangling.json", "other.json"]:
        try:
            qc.write_lockfile(name, document)
        except OSError as failure:
            seen[name] = str(failure)
    try:
        qc.read_lockfile("dangling.json")
    except OSError as failure:
        seen["read"] = str(failure)
    seen["folder"] = sorted(os.listdir("."))
    print(json.dumps(seen))
"""


def test_a_failed_write_through_a_link_to_nothing_leaves_nothing_behind(tmp_path):
    seen = python_refusing([["fsync", "EIO", None]], DANGLING_CHILD, tmp_path, DOCUMENT)
    assert seen == {"dangling.json": os_text("device_error"), "other.json": os_text("device_error"),
                    "read": os_text("not_found"), "folder": ["dangling.json", "other.json", "there.json"]}


# ---------------------------------------------------------------------------
# Extended attributes and the access ACL

ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_MASK, ACL_OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
ACL_NO_ID = 0xFFFFFFFF


def access_acl(*entries):
    """The binary form of system.posix_acl_access: (tag, permission bits, id) entries, sorted."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


@host.linux_extras("extended attributes carried over")
def test_replacing_keeps_the_access_acl_and_extended_attributes(tmp_path):
    path = tmp_path / "lock.json"
    path.write_text("old")
    # A named user may write; the owning group only read, though the mode's
    # group bits (the ACL's mask) say rw.
    acl = access_acl((ACL_USER_OBJ, 6, ACL_NO_ID), (ACL_USER, 6, 4242), (ACL_GROUP_OBJ, 4, ACL_NO_ID),
                     (ACL_MASK, 6, ACL_NO_ID), (ACL_OTHER, 4, ACL_NO_ID))
    try:
        os.setxattr(path, "system.posix_acl_access", acl)
        os.setxattr(path, "user.origin", b"registry")
    except OSError as refused:
        pytest.skip(f"this file system keeps no ACLs or user attributes: {refused}")
    before = {name: os.getxattr(path, name) for name in os.listxattr(path)}
    mode = os.stat(path).st_mode
    qc.write_lockfile(str(path), DOCUMENT)
    assert path.read_text() == WRITTEN
    assert {name: os.getxattr(path, name) for name in os.listxattr(path)} == before
    assert os.stat(path).st_mode == mode


def test_a_writer_that_may_not_set_attributes_still_replaces_the_file(tmp_path):
    code = """
        import json, os, sys
        import quillet_core as qc
        path, document = sys.argv[1:3]
        qc.write_lockfile(path, document)
        print(json.dumps([open(path).read(), sorted(os.listdir(os.path.dirname(path)))]))
    """
    path = tmp_path / "lock.json"
    path.write_text("old")
    try:
        os.setxattr(path, "user.origin", b"registry")
    except OSError as refused:
        pytest.skip(f"this file system keeps no user attributes: {refused}")
    seen = python_refusing([["fsetxattr", "EPERM", None]], code, path, DOCUMENT)
    assert seen == [WRITTEN, ["lock.json"]]
