"""Extraction into a destination that is not what it seems: links, hard
links, pipes, devices and set-id files already inside it, another process
swapping folders for links while it runs, and deep names that would create
folders without end. Nothing outside the destination may ever change."""
import ctypes
import os
import shutil
import stat
import subprocess
import sys
import textwrap

import pytest

import host
import quillet_core as qc
from archive_builders import outcome, package, tarball

LINK_IN_PATH = "IO error: " + host.failure(host.CODE.link_in_path)


def snapshot(root):
    """Every entry under root (links not followed) with its kind, mode and content."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            content = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as fh:
                    content = fh.read()
            elif stat.S_ISLNK(st.st_mode):
                content = os.readlink(path)
            state[os.path.relpath(path, root)] = (stat.S_IFMT(st.st_mode), st.st_mode & 0o7777, st.st_nlink, content)
    return state


@pytest.fixture
def site(tmp_path):
    """dest, and beside it an outside folder holding a victim file that must never change."""
    dest, outside = tmp_path / "dest", tmp_path / "outside"
    dest.mkdir()
    outside.mkdir()
    (outside / "victim").write_bytes(b"precious")
    before = snapshot(outside)
    yield dest, outside
    assert snapshot(outside) == before, "something outside dest changed"


def regular(path):
    return stat.S_ISREG(os.lstat(path).st_mode)


# --- what stands in dest before the extraction ------------------------------

def link_to_victim(dest, outside):
    host.symlink(outside / "victim", dest / "a.txt")


def dangling_link(dest, outside):
    host.symlink(outside / "new-file", dest / "a.txt")


def hard_link_to_victim(dest, outside):
    os.link(outside / "victim", dest / "a.txt")


def setuid_file(dest, outside):
    (dest / "a.txt").write_bytes(b"old")
    os.chmod(dest / "a.txt", 0o6755)


def read_only_file(dest, outside):
    (dest / "a.txt").write_bytes(b"old")
    os.chmod(dest / "a.txt", 0o444)


def device_node(dest, outside):
    if not host.ROOT_USER:
        pytest.skip("making a device node needs root on a POSIX host")
    os.mknod(dest / "a.txt", 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # a second /dev/null


@pytest.mark.parametrize("prepare", [
    link_to_victim, dangling_link, hard_link_to_victim, setuid_file,
    read_only_file,
    device_node])
def test_a_file_is_replaced_never_written_through(site, prepare):
    dest, outside = site
    prepare(dest, outside)
    assert qc.extract_tarball(package({"a.txt": b"from the archive"}), str(dest)) == ["a.txt"]
    assert regular(dest / "a.txt") and (dest / "a.txt").read_bytes() == b"from the archive"
    mode = os.stat(dest / "a.txt").st_mode
    assert mode & 0o7000 == 0, "a set-id bit survived"
    assert os.stat(dest / "a.txt").st_nlink == 1
    assert not (outside / "new-file").exists()


@host.posix_only("named pipes (mkfifo)")
def test_a_pipe_is_replaced_without_being_opened(site):
    dest, _ = site
    os.mkfifo(dest / "a.txt")
    # Opening the pipe would block for ever; a child process keeps the suite safe.
    code = textwrap.dedent(f"""
        import quillet_core, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from archive_builders import package
        print(quillet_core.extract_tarball(package({{"a.txt": b"data"}}), {str(dest)!r}))
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.stdout.strip() == "['a.txt']", result.stderr
    assert regular(dest / "a.txt") and (dest / "a.txt").read_bytes() == b"data"


@pytest.mark.parametrize("files", [
    {"lib/b.js": b"b"},                        # a file below the link
    {"lib/": None},                            # the link where a directory member goes
    {"lib/deep/er/c.js": b"c"},                # several folders below it
    {"ok/x": b"x", "lib/b.js": b"b"},          # after other folders are open
])
def test_a_link_where_a_folder_is_needed_fails(site, files):
    dest, outside = site
    host.symlink(outside, dest / "lib", target_is_directory=True)
    assert outcome(package(files), dest) == LINK_IN_PATH
    assert os.readlink(dest / "lib") == str(outside)


def test_a_link_to_a_folder_inside_dest_is_not_followed_either(site):
    dest, _ = site
    (dest / "real").mkdir()
    host.symlink("real", dest / "lib", target_is_directory=True)
    assert outcome(package({"lib/b.js": b"b"}), dest) == LINK_IN_PATH
    assert os.listdir(dest / "real") == []


def test_links_in_dest_itself_and_above_it_are_followed(tmp_path):
    (tmp_path / "real").mkdir()
    host.symlink("real", tmp_path / "via", target_is_directory=True)
    assert qc.extract_tarball(package({"a.txt": b"a"}), str(tmp_path / "via" / "dest")) == ["a.txt"]
    assert (tmp_path / "real" / "dest" / "a.txt").read_bytes() == b"a"


def test_a_directory_where_a_file_goes_fails_with_the_host_text(site):
    dest, _ = site
    (dest / "a.txt").mkdir()
    (dest / "a.txt" / "inside").write_bytes(b"kept")
    assert outcome(package({"a.txt": b"new"}), dest) == "IO error: " + host.failure(host.CODE.directory_write)
    assert (dest / "a.txt" / "inside").read_bytes() == b"kept"


# --- another process at work ---------------------------------------------------

RENAME_EXCHANGE = 2


def exchange_supported(tmp_path):
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "renameat2"):
        return False
    (tmp_path / "probe-a").mkdir()
    os.symlink(".", tmp_path / "probe-b")
    ok = libc.renameat2(-100, bytes(tmp_path / "probe-a"), -100, bytes(tmp_path / "probe-b"), RENAME_EXCHANGE) == 0
    for name in ("probe-a", "probe-b"):
        p = tmp_path / name
        os.unlink(p) if p.is_symlink() else p.rmdir()
    return ok


SWAPPER = textwrap.dedent("""
    import ctypes, os, sys
    libc = ctypes.CDLL(None, use_errno=True)
    folder, decoy = (os.fsencode(p) for p in sys.argv[1:3])
    print("ready", flush=True)
    while True:
        # Atomically: the folder becomes a link to the outside, then back.
        libc.renameat2(-100, folder, -100, decoy, 2)
        libc.renameat2(-100, folder, -100, decoy, 2)
""")


@host.posix_only("an atomic rename exchange (renameat2)")
def test_a_folder_swapped_for_a_link_meanwhile_never_leads_outside(site, tmp_path):
    dest, outside = site
    if not exchange_supported(tmp_path):
        pytest.skip("the kernel or C library has no atomic rename exchange")
    files = {f"lib/{d}/f{i}.txt": b"x" * 10 for d in ("a", "b", "c") for i in range(150)}
    data = package(files)
    for trial in range(25):
        shutil.rmtree(dest)
        (dest / "lib").mkdir(parents=True)
        os.symlink(outside, dest / "decoy")
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, str(dest / "lib"), str(dest / "decoy")],
                                   stdout=subprocess.PIPE, text=True)
        try:
            assert swapper.stdout.readline().strip() == "ready"
            result = outcome(data, dest)
        finally:
            swapper.kill()
            swapper.wait()
        # The extraction may win or lose the race; it never leads outside.
        assert isinstance(result, list) or result.startswith("IO error: "), result
        assert os.listdir(outside) == ["victim"], f"trial {trial}: files landed outside dest"


# --- folders without end -------------------------------------------------------

@pytest.mark.skipif(host.WINE, reason="under wine a hundred thousand folders take half an hour")
@pytest.mark.parametrize("extra, message", [(0, None), (1, "IO error: tarball exceeds 100000 directory limit")])
def test_folder_limit_admits_its_exact_value(extra, message, tmp_path):
    # RAM-backed where the machine has it: a hundred thousand folders on disk take long.
    shm = host.POSIX and os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK)
    base = "/dev/shm" if shm else str(tmp_path)
    dest = os.path.join(base, f"quillet-folder-limit-{os.getpid()}")
    shutil.rmtree(dest, ignore_errors=True)
    # 1,000 directory members, each a fresh chain of 100 folders.
    chain = "/".join(["d"] * 99)
    members = [(f"package/c{k}/{chain}/", None) for k in range(1000)]
    members += [("package/one-more/", None)] * extra + [("package/last.txt", b"end")]
    data = tarball(members)
    try:
        result = outcome(data, dest)
        folders = sum(len(dirs) for _, dirs, _ in os.walk(dest))
        assert folders == 100000
        if message is None:
            assert result == ["last.txt"]
        else:
            assert result == message
            assert not os.path.exists(os.path.join(dest, "one-more"))
    finally:
        shutil.rmtree(dest, ignore_errors=True)


def test_a_path_longer_than_the_host_allows_fails_with_its_text(site):
    dest, _ = site
    # Past the host's limit on a whole path: 4,096 bytes on Linux, 32,767 UTF-16 units on Windows.
    name = "package/" + "/".join(["abcdefgh"] * (3700 if host.WINDOWS else 500)) + "/f"
    assert outcome(tarball([(name, b"x")]), dest) == "IO error: " + host.failure(host.CODE.name_too_long)
