"""Faults of the file system around the two operations that write files:
a writer killed mid-write, a destination that cannot be written, a full
file system, and a file standing where a directory must go."""
import contextlib
import json
import os
import random
import subprocess
import sys
import textwrap
import time

import pytest

import host
import quillet_core as qc
from archive_builders import package


def files_under(root):
    return {os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs}


@contextlib.contextmanager
def mounted_tmpfs(path, options):
    """A small tmpfs of our own; only root may mount, elsewhere the test skips."""
    os.makedirs(path, exist_ok=True)
    if not host.ROOT_USER:
        pytest.skip("mounting a small file system needs root on a POSIX host")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], capture_output=True)
    if result.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {result.stderr.decode().strip()}")
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", path], check=False)


def big_lockfile(tag, skills=3000):
    return json.dumps({"lockfileVersion": 1, "skills": {
        f"skill-{i:05d}": {"resolved": f"registry.test/{tag}/{i}", "integrity": "sha512-" + "A" * 86 + "==",
                           "permissions": {"network": {"outbound": [f"api{i}.test"]}}, "audit_score": i / 7,
                           "dependencies": {"dep": "^1.0.0"}}
        for i in range(skills)}})


def unnamed_files_supported(folder):
    """Whether the module writes through unnamed temporaries in `folder`."""
    if not host.LINUX_EXTRAS:
        return False
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY))
        return True
    except (OSError, AttributeError):
        return False


def test_killed_writer_leaves_the_old_or_the_new_complete_lockfile(tmp_path):
    path = tmp_path / "skills.lock"
    documents = {tag: big_lockfile(tag) for tag in ("old", "new")}
    qc.write_lockfile(str(path), documents["old"])
    expected = {qc.read_lockfile(str(path))}
    qc.write_lockfile(str(path), documents["new"])
    expected.add(qc.read_lockfile(str(path)))

    writer = textwrap.dedent(f"""
        import quillet_core, sys
        docs = [sys.stdin.readline(), sys.stdin.readline()]
        print("ready", flush=True)
        i = 0
        while True:
            quillet_core.write_lockfile({str(path)!r}, docs[i % 2])
            i += 1
    """)
    rng = random.Random(7)
    for _ in range(12):
        child = subprocess.Popen([sys.executable, "-c", writer], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True)
        child.stdin.write(documents["old"] + "\n" + documents["new"] + "\n")
        child.stdin.flush()
        assert child.stdout.readline().strip() == "ready"
        time.sleep(rng.uniform(0.0, 0.05))
        child.kill()
        child.wait()
        assert qc.read_lockfile(str(path)) in expected
        # Where the host has unnamed files, a writer killed while writing
        # leaves nothing beside the file: a temporary gets its name only once
        # whole, just before it is renamed over the file.
        if unnamed_files_supported(tmp_path):
            for stray in set(os.listdir(tmp_path)) - {"skills.lock"}:
                assert qc.read_lockfile(str(tmp_path / stray)) in expected
    # Whatever a killed writer left beside the file does not stop the next write.
    qc.write_lockfile(str(path), documents["old"])
    assert qc.read_lockfile(str(path)) in expected


def test_extract_into_a_read_only_destination_reports_the_os_error(tmp_path):
    data = package({"a.txt": b"a"})
    with mounted_tmpfs(str(tmp_path / "ro"), "size=64k,ro") as root:
        with pytest.raises(OSError) as raised:
            qc.extract_tarball(data, os.path.join(root, "dest"))
        assert type(raised.value) is OSError
        assert str(raised.value).startswith("IO error: ") and "(os error 30)" in str(raised.value)
        assert files_under(root) == set()


def test_extract_onto_a_full_file_system_reports_the_os_error_and_stays_inside(tmp_path):
    data = package({"small.txt": b"s", "big.bin": os.urandom(256 * 1024)})
    with mounted_tmpfs(str(tmp_path / "full"), "size=128k") as root:
        dest = os.path.join(root, "dest")
        with pytest.raises(OSError) as raised:
            qc.extract_tarball(data, dest)
        assert "(os error 28)" in str(raised.value)  # no space left on device
        assert all(p.startswith(dest + os.sep) for p in files_under(root))


def test_a_file_in_the_way_of_a_directory(tmp_path):
    dest = tmp_path / "dest"
    dest.mkdir()
    (dest / "lib").write_text("in the way")
    with pytest.raises(OSError) as raised:
        qc.extract_tarball(package({"lib/": None, "lib/b.js": b"b"}), str(dest))
    assert str(raised.value).startswith("IO error: ") and "(os error " in str(raised.value)
    assert (dest / "lib").read_text() == "in the way"
    assert files_under(tmp_path) == {str(dest / "lib")}
