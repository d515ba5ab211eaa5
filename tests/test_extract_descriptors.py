"""Extraction under descriptor pressure: the folder handles that calls keep
open come out of one budget for the whole process, and a call that meets
"Too many open files" gives its own back and tries again. Each case runs in
a child process with its own RLIMIT_NOFILE."""
import errno
import os
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource", reason="RLIMIT_NOFILE is a POSIX limit")

# Archives whose files go round 100 folders in turn, so that every call
# wants a handle open for each folder, then a long member of a kind that is
# passed over, so that the calls keep their handles open at the same time.
CHILD_COMMON = """
import io, os, resource, sys, tarfile, threading, zlib
import quillet_core as qc

FOLDERS = 100

def archive():
    files = [(f"package/d{{i % FOLDERS}}/sub/f{{i}}.txt", f"{{i}}".encode()) for i in range(3 * FOLDERS)]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
        info = tarfile.TarInfo("package/passed-over")
        info.type, info.size = tarfile.CONTTYPE, 30 << 20
        tar.addfile(info, io.BytesIO(bytes(info.size)))
    return zlib.compress(buf.getvalue(), 1, wbits=31), files

def tree_is_right(dest, files):
    for name, data in files:
        with open(os.path.join(dest, name[len("package/"):]), "rb") as f:
            if f.read() != data:
                return False
    return sum(len(names) for _, _, names in os.walk(dest)) == len(files)

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, ({limit}, hard))
"""

THREADS = """
failures = []
data, files = archive()
start = threading.Barrier({threads})

def work(thread):
    start.wait()
    for call in range(2):
        dest = os.path.join(sys.argv[1], f"t{{thread}}-{{call}}")
        try:
            written = qc.extract_tarball(data, dest)
        except OSError as e:
            failures.append(str(e))
            continue
        if written != [name[len("package/"):] for name, _ in files] or not tree_is_right(dest, files):
            failures.append(f"wrong tree in {{dest}}")

threads = [threading.Thread(target=work, args=(t,)) for t in range({threads})]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(failures), failures[:3])
"""


def run_child(tmp_path, body, limit, **values):
    script = textwrap.dedent(CHILD_COMMON + body).format(limit=limit, **values)
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_32_threads_share_1024_descriptors(tmp_path):
    assert run_child(tmp_path, THREADS, limit=1024, threads=32) == "0 []"


# One call with only `free` descriptors left in the process: the root, the
# folder it works in and the file it writes are all it needs; the handles
# it would keep besides are given back when the host says it has no more.
FEW_LEFT = """
data, files = archive()
spare = []
try:
    while True:
        spare.append(os.open(os.devnull, os.O_RDONLY))
except OSError:
    pass
for fd in spare[:{free}]:
    os.close(fd)
try:
    written = qc.extract_tarball(data, os.path.join(sys.argv[1], "d"))
except OSError as e:
    written = str(e)
for fd in spare[{free}:]:
    os.close(fd)
if isinstance(written, list):
    right = written == [name[len("package/"):] for name, _ in files] and tree_is_right(os.path.join(sys.argv[1], "d"), files)
    print("right tree" if right else "wrong tree")
else:
    print(written)
"""


@pytest.mark.parametrize("free, result", [
    (3, "right tree"),
    (2, f"IO error: {os.strerror(errno.EMFILE)} (os error {errno.EMFILE})"),
])
def test_a_call_short_of_descriptors_lets_its_kept_handles_go(tmp_path, free, result):
    assert run_child(tmp_path, FEW_LEFT, limit=256, free=free) == result
