"""Files whose folder the extraction knows but no longer keeps open. Archives
listed by name, as npm lists them (by extension, then file name, then
path), go round more folders than a call keeps open (256 at most), so
nearly every file after the first round is created by its path from an
open ancestor, and nearly every folder is found again without being made.
Whatever stands in the way, put there before the call or while it runs,
ends as it does for a call that knew nothing of its folders: the same
result, the same text, nothing outside the destination."""
import json
import os
import shutil
import subprocess
import sys
import tarfile
import textwrap
import threading
import zlib

import pytest

import host
import quillet_core as qc
from archive_builders import header, outcome, pad, tar_bytes

FOLDERS = 300
LINK_IN_PATH = "IO error: " + host.failure(host.CODE.link_in_path)


def npm_order(path):
    base = path.rsplit("/", 1)[-1]
    return (base[base.rfind("."):] if "." in base else "", base, path)


def npm_files(depth=3):
    """{name: bytes}: an index.js and a package.json in each of FOLDERS
    folders, `depth` levels and more below the package's top."""
    files = {}
    for i in range(FOLDERS):
        folder = "/".join([f"g{i % 5}", f"s{i % 3}"] + [f"d{i % (k + 2)}" for k in range(depth - 2)] + [f"f{i}"])
        files[f"{folder}/index.js"] = f"module {i}\n".encode()
        files[f"{folder}/package.json"] = f'{{"i": {i}}}\n'.encode()
    return files


def listed(files):
    return [(f"package/{name}", files[name]) for name in sorted(files, key=npm_order)]


def tree_holds(dest, files):
    for name, data in files.items():
        path = dest / name
        assert not os.path.islink(path) and path.read_bytes() == data, name
    return True


@pytest.mark.parametrize("depth", [2, 3, 8])
def test_files_listed_by_name_land_where_named(tmp_path, depth):
    files = npm_files(depth)
    members = listed(files)
    data = zlib.compress(tar_bytes(members), wbits=31)
    assert qc.extract_tarball(data, str(tmp_path / "dest")) == [name[len("package/"):] for name, _ in members]
    assert tree_holds(tmp_path / "dest", files)
    assert sum(len(names) for _, _, names in os.walk(tmp_path / "dest")) == len(files)


def test_folders_found_in_the_destination_take_files_as_folders_made(tmp_path):
    # Every other folder stands already, some with a file of the archive's in it.
    files = npm_files()
    dest = tmp_path / "dest"
    for i, name in enumerate(sorted(files)):
        if i % 4 == 0:
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
        if i % 8 == 0:
            (dest / name).write_bytes(b"old")
    assert len(qc.extract_tarball(zlib.compress(tar_bytes(listed(files)), wbits=31), str(dest))) == len(files)
    assert tree_holds(dest, files)


@host.posix_only("symbolic and hard links")
@pytest.mark.parametrize("kind", ["link", "hard link", "folder"])
def test_what_stands_at_a_name_in_a_folder_no_longer_open(tmp_path, kind):
    # The package.json of the first folder comes after a round of all the
    # others, when its folder is known and long closed.
    files = npm_files()
    name = sorted(files, key=npm_order)[FOLDERS]
    assert name.endswith("package.json")
    dest, outside = tmp_path / "dest", tmp_path / "outside"
    (dest / name).parent.mkdir(parents=True)
    outside.mkdir()
    (outside / "victim").write_bytes(b"precious")
    target = dest / name
    if kind == "link":
        host.symlink(outside / "victim", target)
    elif kind == "hard link":
        os.link(outside / "victim", target)
    else:
        target.mkdir()
    result = outcome(zlib.compress(tar_bytes(listed(files)), wbits=31), dest)
    if kind == "folder":
        assert result == "IO error: " + host.failure(host.CODE.directory_write)
    else:
        assert len(result) == len(files)
        assert tree_holds(dest, files)
    assert (outside / "victim").read_bytes() == b"precious" and os.listdir(outside) == ["victim"]


# --- while the call runs ---------------------------------------------------------

MARK = "zz-mark/here.txt"


def with_pause(first, then, pause_members=20):
    """A gzip stream of the tar members `first`, a mark, then members of
    50 MB of zeros passed over (about a second of inflating), then `then`.
    Each part is raw DEFLATE of its own ending on a byte boundary, so the
    pause is one part repeated. The trailer is never read: the reader stops
    at the end blocks, or at a failure before them."""
    def raw(data):
        compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
        return compressor.compress(data) + compressor.flush(zlib.Z_FULL_FLUSH)

    pause = raw(header(b"README", 50 << 20) + bytes(50 << 20))
    # Without the end blocks and tarfile's zeros after them.
    body = pad(tar_bytes(first + [("package/" + MARK, b"mark")]).rstrip(b"\0"))
    tail = tar_bytes(then)
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    return (b"\x1f\x8b\x08\0\0\0\0\0\0\xff" + raw(body) + pause * pause_members +
            compressor.compress(tail) + compressor.flush() + bytes(8))


def while_extracting(dest, data, change):
    """Extracts `data`, and runs `change` as soon as the mark is written,
    while the call inflates the pause after it."""
    changed = threading.Event()

    def watch():
        while not (dest / MARK).exists():
            if done.is_set():
                return
            threading.Event().wait(0.001)
        change()
        changed.set()

    done = threading.Event()
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        result = outcome(data, dest)
    finally:
        done.set()
        watcher.join()
    assert changed.is_set(), "the call ended before the change was made"
    return result


def split(files):
    members = listed(files)
    return members[:FOLDERS], members[FOLDERS:]


def make_link(path, to):
    shutil.rmtree(path)
    host.symlink(to, path, target_is_directory=True)


def make_file(path):
    shutil.rmtree(path)
    path.write_bytes(b"in the way")


# Which folder is changed, and to what; what the call then gives. Folders
# g1/s1 and g1/s1/d0/f16 are known to the call when they change.
CHANGES = [
    ("an ancestor made a link to outside", "g1/s1", lambda path, outside: make_link(path, outside), LINK_IN_PATH),
    ("a folder made a link to outside", "g1/s1/d0/f16", lambda path, outside: make_link(path, outside), LINK_IN_PATH),
    ("an ancestor made a file", "g1/s1", lambda path, outside: make_file(path),
     "IO error: " + host.failure(host.CODE.not_a_directory)),
    ("a folder made a file", "g1/s1/d0/f16", lambda path, outside: make_file(path),
     "IO error: " + host.failure(host.CODE.exists)),
    ("a folder removed", "g1/s1/d0/f16", lambda path, outside: shutil.rmtree(path), None),
]


# Run in a child that may open 40 descriptors, where a call keeps two
# folders open: when the change comes, those are the mark's and one beside
# it, so every folder the change touches is one the call knows, closed.
MID_CALL = """
import json, os, pathlib, resource, sys
sys.path.insert(0, {tests!r})
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (40, hard))
import test_extract_known_folders as t
root = pathlib.Path(sys.argv[1])
what, folder, change, result = t.CHANGES[{index}]
first, then = t.split(t.npm_files())
print(json.dumps(t.while_extracting(root / "dest", t.with_pause(first, then),
                                    lambda: change(root / "dest" / folder, root / "outside"))))
"""


@host.posix_only("symbolic links, and RLIMIT_NOFILE")
@pytest.mark.parametrize("what, folder, change, result", CHANGES, ids=[c[0] for c in CHANGES])
@pytest.mark.parametrize("when", ["between calls", "while the call runs"])
def test_a_folder_changed_after_the_call_knew_it(tmp_path, what, folder, change, result, when):
    dest, outside = tmp_path / "dest", tmp_path / "outside"
    outside.mkdir()
    first, then = split(npm_files())
    if when == "between calls":
        assert len(outcome(zlib.compress(tar_bytes(first), wbits=31), dest)) == FOLDERS
        change(dest / folder, outside)
        got = outcome(zlib.compress(tar_bytes(then), wbits=31), dest)
        written = [name[len("package/"):] for name, _ in then]
    else:
        script = textwrap.dedent(MID_CALL).format(tests=os.path.dirname(__file__),
                                                  index=[c[0] for c in CHANGES].index(what))
        done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, done.stderr
        got = json.loads(done.stdout)
        written = [name[len("package/"):] for name, _ in first] + [MARK] + [name[len("package/"):] for name, _ in then]
    assert os.listdir(outside) == []
    if result is not None:
        assert got == result
        return
    # Removed: the files after the change are all written, the folder made anew.
    assert got == written
    for name, data in then:
        assert (dest / name[len("package/"):]).read_bytes() == data


# --- few descriptors -----------------------------------------------------------

FEW_DESCRIPTORS = """
import os, resource, sys, zlib
sys.path.insert(0, {tests!r})
import quillet_core as qc
from test_extract_known_folders import listed, npm_files, tar_bytes, tree_holds
import pathlib
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, ({limit}, hard))
files = npm_files({depth})
dest = pathlib.Path(sys.argv[1]) / "dest"
written = qc.extract_tarball(zlib.compress(tar_bytes(listed(files)), wbits=31), str(dest))
print(len(written), tree_holds(dest, files))
"""


@pytest.mark.skipif(not host.POSIX, reason="RLIMIT_NOFILE is a POSIX limit")
@pytest.mark.parametrize("limit", [40, 64])
def test_deep_trees_listed_by_name_with_few_descriptors(tmp_path, limit):
    # At 40 descriptors the call keeps two folders open, at 64 four.
    script = textwrap.dedent(FEW_DESCRIPTORS).format(tests=os.path.dirname(__file__), limit=limit, depth=8)
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(2 * FOLDERS), "True"]
