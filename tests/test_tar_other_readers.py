"""One reading: for every archive extract_tarball accepts, the files it
writes are the regular files that GNU tar (`tar -tvf`) and Python's tarfile
(a version that checks pax framing) both list, under the same names and in
the same order. Checked on real packages (npm, PyPI sdists, git archive),
on every archive the other archive tests get accepted, and on generated
ones; the two readers are run where present, and the tests skip, saying
which is missing, where not."""
import functools
import glob
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zlib

import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

import quillet_core as qc
from archive_builders import END, gz, header, member, octal, outcome, pad, pax_record, set_checksum, tar_bytes

HERE = os.path.dirname(os.path.abspath(__file__))

# --- the other readers ----------------------------------------------------------

# Whether an interpreter's tarfile refuses a pax record that does not frame
# (older ones read such headers their own way), and its version.
TARFILE_PROBE = r"""
import io, sys, tarfile
record = b"21 path package/none\n"
head = tarfile.TarInfo("PaxHeaders/x")
head.type, head.size = tarfile.XHDTYPE, len(record)
data = head.tobuf(tarfile.USTAR_FORMAT) + record.ljust(512, b"\0")
data += tarfile.TarInfo("package/a").tobuf(tarfile.USTAR_FORMAT) + bytes(1024)
try:
    tarfile.open(fileobj=io.BytesIO(data)).getmembers()
    strict = False
except tarfile.ReadError:
    strict = True
print(strict, *sys.version_info[:3])
"""

# Lists an archive per line of input: (name, type flag) of each member, with
# the type flag of the member's own header (tarfile turns an old-style
# regular file named with a final "/" into a directory).
TARFILE_LISTER = r"""
import json, os, sys, tarfile
for line in sys.stdin:
    path = line.rstrip("\n")
    if os.path.getsize(path) == 0:  # no archive at all to tarfile, nothing to list
        print("[]", flush=True)
        continue
    try:
        # The tar stream as this module reads it, never sniffed for another
        # compression, which may take a header that begins with NULs for one.
        with tarfile.open(path, "r:") as archive:
            listing = []
            for m in archive.getmembers():
                kind = m.type
                if kind == tarfile.DIRTYPE:
                    archive.fileobj.seek(m.offset_data - 512)
                    kind = archive.fileobj.read(512)[156:157]
                listing.append([m.name, kind.decode("latin-1")])
        print(json.dumps(listing), flush=True)
    except Exception as e:
        print(json.dumps(f"{type(e).__name__}: {e}"), flush=True)
"""


def tool_env(**extra):
    """The environment for other programs: without the sanitizer runtimes
    that a sanitized run preloads for this module."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    return dict(env, **extra)


@functools.cache
def gnu_tar():
    tar = shutil.which("tar")
    try:
        version = tar and subprocess.run([tar, "--version"], capture_output=True, text=True, env=tool_env()).stdout
    except OSError:
        return None
    return tar if version and "GNU tar" in version else None


@functools.cache
def strict_tarfile_python():
    """The newest interpreter at hand whose tarfile checks pax framing."""
    candidates = [sys.executable, "/usr/bin/python3"]
    candidates += [shutil.which(f"python3.{minor}") for minor in range(12, 20)]
    candidates += glob.glob(os.path.expanduser("~/.pyenv/versions/3.*/bin/python3"))
    best = None
    for python in {os.path.realpath(c) for c in candidates if c and os.path.exists(c)}:
        try:
            probe = subprocess.run([python, "-c", TARFILE_PROBE], capture_output=True, text=True, env=tool_env())
        except OSError:  # not a program this host runs (a Linux file seen from wine)
            continue
        if probe.returncode == 0 and probe.stdout.startswith("True"):
            version = tuple(int(v) for v in probe.stdout.split()[1:])
            best = max(best or (version, python), (version, python))
    return best and best[1]


@pytest.fixture(scope="module")
def readers(tmp_path_factory):
    missing = [what for what, found in (("GNU tar", gnu_tar()),
                                        ("a Python whose tarfile checks pax framing", strict_tarfile_python()))
               if not found]
    if missing:
        pytest.skip("not installed: " + ", ".join(missing))
    lister = subprocess.Popen([strict_tarfile_python(), "-c", TARFILE_LISTER], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, env=tool_env())
    yield Readers(lister, tmp_path_factory.mktemp("readers"))
    lister.stdin.close()
    lister.wait()


def unescape(line):
    """A name as GNU tar prints it with --quoting-style=escape, as text."""
    simple = {"a": 7, "b": 8, "f": 12, "n": 10, "r": 13, "t": 9, "v": 11}
    out, i = bytearray(), 0
    while i < len(line):
        c = line[i]
        if c != "\\":
            out += c.encode()
            i += 1
        elif line[i + 1] in "01234567":
            digits = line[i + 1:i + 4]
            out.append(int(digits, 8))
            i += 1 + len(digits)
        else:
            out.append(simple.get(line[i + 1], ord(line[i + 1])))
            i += 2
    return out.decode("utf-8", "surrogateescape")


def decoded_tar(data):
    """The tar stream of `data` as far as this module can decode it: the
    first gzip member, up to any corrupt data. The gzip layer decides no
    names, and the others would read on where this module stops (into a
    second gzip member, or corrupt data past the end block that it never
    reaches), so they are given what this module reads."""
    inflate, out = zlib.decompressobj(31), []
    for at in range(0, len(data), 4096):
        saved = inflate.copy()
        try:
            out.append(inflate.decompress(data[at:at + 4096]))
        except zlib.error:
            inflate = saved  # again byte by byte, for all that comes before the fault
            try:
                for byte in range(at, min(at + 4096, len(data))):
                    out.append(inflate.decompress(data[byte:byte + 1]))
            except zlib.error:
                pass
            break
        if inflate.eof:
            break
    return b"".join(out)


class Readers:
    def __init__(self, lister, folder):
        self.lister = lister
        self.path = str(folder / "archive")

    def listings(self, data):
        """GNU tar's names and tarfile's (name, type flag) pairs for `data`."""
        with open(self.path, "wb") as out:
            out.write(decoded_tar(data))
        # Names come escaped; a complaint on stderr may quote the archive's raw bytes.
        listed = subprocess.run([gnu_tar(), "-tPf", self.path, "--quoting-style=escape"], capture_output=True,
                                text=True, errors="surrogateescape", env=tool_env(LC_ALL="C"))
        gnu_names = [unescape(line) for line in listed.stdout.splitlines()]
        self.lister.stdin.write(self.path + "\n")
        self.lister.stdin.flush()
        return gnu_names, json.loads(self.lister.stdout.readline())


def written_by_our_rules(listing):
    """The regular files this module writes for a listing: kinds "0" and
    NUL, separators normalised, shortened by the first component."""
    written = []
    for name, kind in listing:
        normalized = name.replace("\\", "/")
        slash = normalized.find("/")
        if kind in ("0", "\0") and 0 <= slash < len(normalized) - 1:
            written.append(normalized[slash + 1:])
    return written


def without_final_slashes(names):
    # tarfile drops a final "/" from directory names and pax paths; GNU tar
    # prints names as stored; a file named with a final "/" lands without it.
    return [n.rstrip("/") for n in names]


def check_agreement(readers, data):
    """Extracts `data`; when it is accepted, both readers must list what was written."""
    dest = tempfile.mkdtemp()
    try:
        written = outcome(data, os.path.join(dest, "d"))
    finally:
        shutil.rmtree(dest)
    if not isinstance(written, list):
        return False
    gnu_names, members = readers.listings(data)
    assert isinstance(members, list), f"tarfile refuses an archive this module accepts: {members}"
    assert without_final_slashes(gnu_names) == without_final_slashes(name for name, _ in members)
    assert without_final_slashes(written) == without_final_slashes(written_by_our_rules(members))
    return True


# --- real packages --------------------------------------------------------------

def sdist(fmt):
    """A PyPI sdist as setuptools lays it out, written by tarfile in `fmt`."""
    root = "weather_skill-1.2.0/"
    deep = root + "src/weather_skill/" + "forecasts/" * 12 + "model.py"
    return tar_bytes([(root, None), (root + "PKG-INFO", b"Metadata-Version: 2.1\n"),
                      (root + "pyproject.toml", b"[project]\n"), (root + "src/", None),
                      (root + "src/weather_skill/", None), (root + "src/weather_skill/__init__.py", b"x = 1\n"),
                      (deep, b"# deep\n"), (root + "src/weather_skill/données.txt", b"caf\xc3\xa9\n")], fmt)


def npm_style():
    """As npm packs: ustar headers, every name under package/, a prefix for long ones."""
    return tar_bytes([("package/package.json", b'{"name": "weather"}'), ("package/index.js", b"module.exports = 1\n"),
                      ("package/lib/" + "d" * 60 + "/" + "e" * 60 + "/f.js", b"deep\n")], tarfile.USTAR_FORMAT)


def npm_pack(folder):
    if shutil.which("npm") is None:
        pytest.skip("npm is not installed")
    (folder / "lib" / ("d" * 60) / ("e" * 60)).mkdir(parents=True)
    (folder / "lib" / ("d" * 60) / ("e" * 60) / "f.js").write_text("deep\n")
    (folder / "index.js").write_text("module.exports = 1\n")
    (folder / "package.json").write_text('{"name": "weather", "version": "1.2.0", "files": ["lib", "index.js"]}')
    subprocess.run(["npm", "pack", "--silent"], cwd=folder, check=True, capture_output=True, env=tool_env())
    return (folder / "weather-1.2.0.tgz").read_bytes()


def git_archive(folder):
    if shutil.which("git") is None:
        pytest.skip("git is not installed")
    (folder / "sub").mkdir()
    (folder / "a.txt").write_text("a\n")
    (folder / "sub" / "b.txt").write_text("b\n")
    git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"]
    for step in (["init", "-q"], ["add", "."], ["commit", "-qm", "one"]):
        subprocess.run(git + step, cwd=folder, check=True, capture_output=True, env=tool_env())
    return subprocess.run(git + ["archive", "--format=tar.gz", "--prefix=package/", "HEAD"], cwd=folder, check=True,
                          capture_output=True, env=tool_env()).stdout


@pytest.mark.parametrize("make, written", [
    ("sdist gnu", ["PKG-INFO", "pyproject.toml", "src/weather_skill/__init__.py",
                   "src/weather_skill/" + "forecasts/" * 12 + "model.py", "src/weather_skill/données.txt"]),
    ("sdist pax", ["PKG-INFO", "pyproject.toml", "src/weather_skill/__init__.py",
                   "src/weather_skill/" + "forecasts/" * 12 + "model.py", "src/weather_skill/données.txt"]),
    ("npm style", ["package.json", "index.js", "lib/" + "d" * 60 + "/" + "e" * 60 + "/f.js"]),
    ("npm pack", ["index.js", "lib/" + "d" * 60 + "/" + "e" * 60 + "/f.js", "package.json"]),  # npm's own order
    ("git archive", ["a.txt", "sub/b.txt"]),
])
def test_real_packages_extract_and_read_alike(readers, tmp_path, make, written):
    data = {"sdist gnu": lambda: gz(sdist(tarfile.GNU_FORMAT)), "sdist pax": lambda: gz(sdist(tarfile.PAX_FORMAT)),
            "npm style": lambda: gz(npm_style()), "npm pack": lambda: npm_pack(tmp_path),
            "git archive": lambda: git_archive(tmp_path)}[make]()
    if make == "git archive":
        # A pax global header holding the commit id comes first.
        assert decoded_tar(data)[156:157] == b"g"
    extracted = qc.extract_tarball(data, str(tmp_path / "dest"))
    assert (sorted(extracted) if make == "npm pack" else extracted) == written
    assert check_agreement(readers, data)


# --- every archive the archive tests get accepted -------------------------------

ARCHIVE_TESTS = ["test_extract.py", "test_tar_reader.py", "test_gzip_stream.py", "test_tar_one_reading.py",
                 "test_extract_fuzz.py"]


def test_every_accepted_fixture_reads_alike(readers, tmp_path):
    folder = tmp_path / "accepted"
    folder.mkdir()
    env = dict(os.environ, QUILLET_ACCEPTED_ARCHIVES=str(folder),
               PYTHONPATH=os.pathsep.join(filter(None, [HERE, os.environ.get("PYTHONPATH")])))
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "archive_recorder", "-p", "no:cacheprovider",
                          *ARCHIVE_TESTS], cwd=HERE, env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout[-4000:]
    archives = sorted(folder.iterdir())
    assert len(archives) > 200
    for path in archives:
        assert check_agreement(readers, path.read_bytes()), path.name


# --- generated archives ---------------------------------------------------------

NAMES = [b"package/a", b"package/a/", b"package/dir/x.txt", b"package//etc/x", b"/abs/x", b"package\\win\\x",
         b"top", b"package/", b"package", b"package/caf\xc3\xa9", b"package/a b", b"pkg/.../x", b"",
         b"package/" + b"n" * 120]
MAGICS = ["ustar", "ustar", "gnu", None, "odd"]
SIZES = ["0", "1", "3", "5", "512", "00005", "+5", " 5", "x", ""]


def any_header(name, size, kind, magic, prefix=b"", size_field=None):
    fields = {257: b"ustar\0xx"} if magic == "odd" else {}
    if prefix and magic != "ustar":
        fields[345] = prefix
    return header(name, size, kind, magic=None if magic == "odd" else magic, prefix=prefix if magic == "ustar" else b"",
                  size_field=size_field, fields=fields)


@st.composite
def data_blocks(draw):
    """Member data: nothing, bytes, or a whole member that a reader which
    misplaces the next header would find there."""
    return draw(st.one_of(st.just(b""), st.binary(max_size=40),
                          st.builds(member, st.sampled_from(NAMES), st.binary(max_size=8))))


@st.composite
def records(draw):
    def one():
        return draw(st.one_of(
            st.builds(pax_record, st.just("path"), st.sampled_from(NAMES)),
            st.builds(pax_record, st.just("size"), st.sampled_from(SIZES)),
            st.builds(pax_record, st.sampled_from(["comment", "mtime", "linkpath", "uname", "GNU.sparse.name",
                                                   "hdrcharset"]), st.sampled_from(["1", "x", "package/s"])),
            st.sampled_from([b"+24 path=package/plus\n", b"99 path=package/long\n", b"26  path=package/blank\n",
                             b"21 path package/none\n", b"\0\0", b"\0" + pax_record("path", "package/after-nul")])))
    return b"".join(one() for _ in range(draw(st.integers(0, 3))))


@st.composite
def entries(draw):
    magic = draw(st.sampled_from(MAGICS))
    choice = draw(st.sampled_from(["file", "file", "file", "dir", "special", "long name", "long link", "pax",
                                   "global", "solaris", "size forms", "sparse", "zero block", "link"]))
    name = draw(st.sampled_from(NAMES))
    if choice == "file":
        data = draw(data_blocks())
        prefix = draw(st.sampled_from([b"", b"", b"package/pre"]))
        return any_header(name, len(data), draw(st.sampled_from([b"0", b"\0"])), magic, prefix) + pad(data)
    if choice in ("dir", "special"):
        kind = b"5" if choice == "dir" else draw(st.sampled_from([b"3", b"4", b"6", b"7", b"D", b"M", b"V", b"Z"]))
        data = draw(st.one_of(st.just(b""), data_blocks()))
        return any_header(name, len(data), kind, magic) + pad(data)
    if choice in ("long name", "long link"):
        text = draw(st.sampled_from(NAMES)) + draw(st.sampled_from([b"", b"\0", b"\0\0"]))
        return any_header(b"././@LongLink", len(text), b"L" if choice == "long name" else b"K", magic) + pad(text)
    if choice in ("pax", "global", "solaris"):
        body = draw(records())
        kind = {"pax": b"x", "global": b"g", "solaris": b"X"}[choice]
        return any_header(b"PaxHeaders/x", len(body), kind, magic) + pad(body)
    if choice == "size forms":
        field = draw(st.sampled_from([octal(3, 12), b" 3 \0        ", b"\x80" + bytes(10) + b"\x03",
                                      b"\xff" * 4 + bytes(7) + b"\x03", b"3\xc2\xa0\0        "]))
        return any_header(name, 0, b"0", magic, size_field=field) + pad(b"abc")
    if choice == "sparse":
        extended = draw(st.sampled_from([b"\0", b"\1", b"\2"]))
        fields = {386: octal(0, 12) + octal(512, 12), 482: extended, 483: octal(4096 if extended == b"\0" else 8192, 12)}
        more = b"" if extended == b"\0" else (octal(4096, 12) + octal(0, 12)).ljust(512, b"\0")
        return header(b"package/sparse", 512, kind=b"S", magic="gnu", fields=fields) + more + pad(b"s" * 512)
    if choice == "zero block":
        return bytes(512)
    return any_header(name, 0, draw(st.sampled_from([b"1", b"2"])), magic)


@st.composite
def archives(draw):
    tar = bytearray(b"".join(draw(st.lists(entries(), min_size=1, max_size=6))))
    # A byte changed here and there, mostly in a header's fields, the header
    # checksum made right again.
    for _ in range(draw(st.integers(0, 3))):
        block = draw(st.integers(0, len(tar) // 512 - 1)) * 512
        offset = draw(st.one_of(st.integers(0, 511), st.sampled_from([0, 99, 100, 107, 124, 134, 135, 136, 156,
                                                                      257, 262, 263, 264, 329, 345, 482, 504])))
        tar[block + offset] = draw(st.one_of(st.integers(0, 255), st.sampled_from(b"\0 /0157xgLKX\x80\xff")))
        tar[block:block + 512] = set_checksum(tar[block:block + 512])
    return gz(bytes(tar) + draw(st.sampled_from([END, b""])))


# A lone zero block, then a global header whose record GNU tar quotes raw in its complaint.
LONE_ZERO_THEN_RAW_RECORD = gz(bytes(512) + header(b"PaxHeaders/x", 18, b"g") + pad(b"28\x80path=package/a\n") + END)


@settings(max_examples=1000, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(data=archives())
@example(data=LONE_ZERO_THEN_RAW_RECORD)
# A header whose name field holds a byte after its first NUL, which tarfile
# asked to guess the compression read as no archive at all.
@example(data=gz(header(b"\0" * 6 + b"\2", 0) + END))
def test_generated_archives_read_alike(readers, data):
    check_agreement(readers, data)
