"""extract_tarball: what lands on disk, what is refused, and the limits."""
import os
import zlib

import pytest

import host
import quillet_core as qc
from archive_builders import END, gz, header, long_name, member, outcome, pax, pax_record, tarball

MB = 1024 * 1024


def tree(root):
    """Every path under root, relative, with file contents."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            out[host.relative(os.path.join(folder, d), root)] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as fh:
                out[host.relative(os.path.join(folder, f), root)] = fh.read()
    return out


def test_package_is_extracted_under_dest(dest):
    data = tarball([("package/", None), ("package/a.txt", b"A" * 1000), ("package/lib/b.js", b"b" * 70000),
                    ("README", b"top level"), ("package/dir/", None), ("package/empty", b"")])
    assert qc.extract_tarball(data, str(dest)) == ["a.txt", "lib/b.js", "empty"]
    assert tree(dest) == {"a.txt": b"A" * 1000, "lib": None, "lib/b.js": b"b" * 70000, "dir": None, "empty": b""}


def test_keyword_arguments_and_relative_dest(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert qc.extract_tarball(dest="rel/out", data=tarball([("p/x", b"1")])) == ["x"]
    assert (tmp_path / "rel/out/x").read_bytes() == b"1"


def test_same_name_twice_replaces_and_lists_twice(dest):
    data = tarball([("p/a", b"first, longer"), ("p/a", b"second")])
    assert qc.extract_tarball(data, str(dest)) == ["a", "a"]
    assert (dest / "a").read_bytes() == b"second"


def test_existing_dest_and_files_are_reused(dest):
    dest.mkdir()
    (dest / "a").write_bytes(b"old content that is longer")
    assert qc.extract_tarball(tarball([("p/a", b"new")]), str(dest)) == ["a"]
    assert (dest / "a").read_bytes() == b"new"


@pytest.mark.parametrize("kind, flag", [("symbolic", b"2"), ("hard", b"1")])
def test_links_are_refused_after_earlier_members(dest, kind, flag):
    data = gz(member(b"package/a.txt", b"kept") + header(b"package/link", kind=flag,
                                                          fields={157: b"/etc/passwd"}) + END)
    assert outcome(data, dest) == "Symlink in tarball: package/link"
    assert tree(dest) == {"a.txt": b"kept"}


@pytest.mark.parametrize("name", ["../x", "package/../x", "package\\..\\x", "package/..", "a/b/../../../x",
                                  "..\\x"])
def test_traversal_is_refused_with_the_name_as_written(dest, name):
    assert outcome(gz(member(name.encode(), b"x") + END), dest) == f"Path traversal in tarball: {name}"
    assert tree(dest) == {}


@pytest.mark.parametrize("name", ["C:/x", "c:\\x", "z:/", "//host/share/x", "\\\\host\\share\\x", "/\\host/share",
                                  "//./x", "\\\\.\\pipe", "\\\\?\\C:\\x", "//?/c/x", "C:/../x"])
def test_absolute_names_are_refused(dest, name):
    assert outcome(gz(member(name.encode(), b"x") + END), dest) == f"Absolute path in tarball: {name}"
    assert tree(dest) == {}


@pytest.mark.parametrize("name, listed, path", [
    ("package/..x", ["..x"], "..x"),
    ("package/.../x", [".../x"], ".../x"),
    ("/etc/x", ["etc/x"], "etc/x"),
    ("package//etc/x", ["/etc/x"], "etc/x"),
    ("package/./a/./b", ["./a/./b"], "a/b"),
    ("package\\win\\x", ["win/x"], "win/x"),
    ("//host", ["/host"], "host"),        # a server without a share is not absolute
    ("//host/", ["/host/"], "host"),
    ("///x/y", ["//x/y"], "x/y"),         # empty server name
    ("C:x", [], None),                    # no "/": passed over
    ("package/", [], None),
    ("package", [], None),
    ("1:/x", ["x"], "x"),                 # not a drive letter
])
def test_harmless_names_are_shortened_and_placed_inside_dest(dest, name, listed, path):
    if host.WINDOWS and path and any(part.endswith(".") for part in path.split("/")):
        # Windows would open "..." as another name.
        assert outcome(gz(member(name.encode(), b"data") + END), dest) == \
            "IO error: " + host.failure(host.CODE.invalid_name)
        return
    assert qc.extract_tarball(gz(member(name.encode(), b"data") + END), str(dest)) == listed
    files = {k: v for k, v in tree(dest).items() if v is not None}
    assert files == ({path: b"data"} if path else {})


def test_directory_member_creates_directory_and_ancestors(dest):
    data = gz(member(b"package/d1/d2/d3/", kind=b"5") + member(b"package\\w1\\w2", kind=b"5") + END)
    assert qc.extract_tarball(data, str(dest)) == []
    assert tree(dest) == {"d1": None, "d1/d2": None, "d1/d2/d3": None, "w1": None, "w1/w2": None}


@pytest.mark.parametrize("flag, payload", [
    (b"3", b""), (b"4", b""), (b"6", b""), (b"7", b"payload"), (b"Z", b"payload"),
    (b"g", pax_record("comment", "payload")),
    # Without data, an "x" without a ustar or GNU magic and a Solaris "X"
    # are members of their own.
    (b"x", b""), (b"X", b""),
])
def test_other_kinds_are_passed_over_and_counted(dest, flag, payload):
    data = gz(member(b"package/odd", payload, kind=flag, magic=None) + member(b"package/b", b"b") + END)
    assert qc.extract_tarball(data, str(dest)) == ["b"]
    assert tree(dest) == {"b": b"b"}


def test_non_utf8_name_is_refused_with_replacement_characters(dest):
    name = b"package/caf\xe9/\xf0\x9f\x98/x"
    assert outcome(gz(member(name, b"x") + END), dest) == \
        "IO error: only Unicode paths are supported on Windows: package/caf\ufffd/\ufffd/x"


@pytest.mark.parametrize("name, kind, message", [
    (b"/x/\xff/../", b"2", "IO error: only Unicode paths are supported on Windows: /x/\ufffd/../"),
    (b"C:/../x", b"1", "Symlink in tarball: C:/../x"),
    (b"C:/../x", b"0", "Absolute path in tarball: C:/../x"),
    (b"p/../x", b"2", "Symlink in tarball: p/../x"),
])
def test_first_fault_in_step_order_is_reported(dest, name, kind, message):
    assert outcome(gz(member(name, b"", kind=kind) + END), dest) == message


def test_names_from_long_name_and_pax_path_are_checked_and_shortened(dest):
    long = "package/" + "d" * 150 + "/file.txt"
    data = gz(long_name(long) + member(b"package/short", b"L") +
              pax(pax_record("path", "package/from-pax")) + member(b"package/other", b"P") + END)
    assert qc.extract_tarball(data, str(dest)) == [long[8:], "from-pax"]
    assert tree(dest)["d" * 150 + "/file.txt"] == b"L"
    evil = gz(pax(pax_record("path", "package/../../evil")) + member(b"package/fine", b"x") + END)
    assert outcome(evil, dest) == "Path traversal in tarball: package/../../evil"


def test_nul_in_resolved_name_is_a_host_failure(dest):
    data = gz(pax(pax_record("path", b"package/a\0b")) + member(b"package/fine", b"x") + END)
    assert outcome(data, dest) == "IO error: strings passed to WinAPI cannot contain NULs"


def test_gzip_failures_come_after_dest_is_created(tmp_path):
    dest = tmp_path / "made"
    raw_tar = member(b"package/a", b"x") + END
    assert outcome(raw_tar, dest) == "IO error: invalid gzip header"
    assert dest.is_dir()
    assert outcome(b"", tmp_path / "e") == "IO error: unexpected end of file"
    assert (tmp_path / "e").is_dir()


@pytest.mark.parametrize("tar", [b"", b"\0" * 512, b"\0" * 1024, END + b"garbage after the end"])
def test_empty_archives_give_an_empty_list(dest, tar):
    assert qc.extract_tarball(gz(tar), str(dest)) == []


def test_zero_block_in_the_middle_ends_the_archive(dest):
    data = gz(member(b"package/a", b"a") + b"\0" * 512 + member(b"package/b", b"b") + b"not even a header")
    assert qc.extract_tarball(data, str(dest)) == ["a"]
    assert tree(dest) == {"a": b"a"}


def test_cut_off_file_stays_shorter_and_fails_on_the_next_header(dest):
    data = gz(header(b"package/big", 10000) + b"x" * 3000)
    assert outcome(data, dest) == "IO error: unexpected EOF during skip"
    assert tree(dest) == {"big": b"x" * 3000}


def test_bytearray_is_refused_before_anything_is_created(tmp_path):
    with pytest.raises(TypeError):
        qc.extract_tarball(bytearray(tarball([("p/a", b"1")])), str(tmp_path / "never"))
    assert not (tmp_path / "never").exists()


@pytest.mark.parametrize("setup, failure", [
    ("dest is a file", "exists"),
    ("parent is a file", "exists"),
    ("ancestor is a file", "not_a_directory"),
    ("directory over file", "exists"),
    ("file over directory", "directory_write"),
])
def test_host_failures_carry_the_os_text(tmp_path, setup, failure):
    dest = tmp_path / "dest"
    if setup == "dest is a file":
        dest.write_bytes(b"")
        data = tarball([("p/a", b"1")])
    elif setup == "parent is a file":
        data = tarball([("p/a", b"1"), ("p/a/b", b"2")])
    elif setup == "ancestor is a file":
        data = tarball([("p/a", b"1"), ("p/a/b/c", b"2")])
    elif setup == "directory over file":
        data = tarball([("p/a", b"1"), ("p/a/", None)])
    else:
        data = tarball([("p/a/", None), ("p/a", b"1")])
    assert outcome(data, dest) == "IO error: " + host.failure(getattr(host.CODE, failure))


# --- limits -----------------------------------------------------------------

def test_compressed_size_limit_admits_its_exact_value(tmp_path):
    data = tarball([("p/a", b"1")])
    exact = data + bytes(100 * MB - len(data))  # bytes after the gzip member are ignored
    assert qc.extract_tarball(exact, str(tmp_path / "ok")) == ["a"]
    assert outcome(exact + b"\0", tmp_path / "no") == "IO error: compressed tarball exceeds 100MB limit"
    assert not (tmp_path / "no").exists()


def members(count, name=b"README"):
    return member(name) * count


def test_member_limit_admits_its_exact_value(dest):
    assert qc.extract_tarball(gz(members(9999) + member(b"package/last", b"z") + END), str(dest)) == ["last"]
    assert outcome(gz(members(10001) + END), dest) == "IO error: tarball exceeds 10000 entry limit"


def test_member_limit_is_checked_before_the_reader_failure(dest):
    bad = bytearray(member(b"package/x"))
    bad[148] ^= 1
    assert outcome(gz(members(10000) + bytes(bad)), dest) == "IO error: tarball exceeds 10000 entry limit"
    assert outcome(gz(members(9999) + bytes(bad)), dest) == "IO error: archive header checksum mismatch"


def test_file_limit_counts_the_pax_size(dest):
    # The data is cut off: passing the size check shows as the end-of-data failure.
    exact = gz(pax(pax_record("size", 50 * MB)) + header(b"package/dir/a.bin", 0))
    assert outcome(exact, dest) == "IO error: unexpected EOF during skip"
    assert tree(dest) == {"dir": None, "dir/a.bin": b""}
    over = gz(pax(pax_record("size", 50 * MB + 1)) + header(b"package/new/b.bin", 0))
    assert outcome(over, dest) == "IO error: file new/b.bin exceeds 50MB limit"
    assert "new" not in tree(dest)  # refused before its parent directories


def test_file_limit_names_the_shortened_name(dest):
    data = gz(header(b"package//x\\y", 50 * MB + 1) + END)
    assert outcome(data, dest) == "IO error: file /x/y exceeds 50MB limit"


def zero_file_stream(compressor, name, size):
    """Compressed tar member of `size` zero bytes, fed in pieces."""
    out = [compressor.compress(header(name, size))]
    chunk = bytes(4 * MB)
    left = size
    while left:
        n = min(left, len(chunk))
        out.append(compressor.compress(chunk[:n]))
        left -= n
    out.append(compressor.compress(bytes(-size % 512)))
    return b"".join(out)


@pytest.mark.parametrize("extra, message", [
    (0, "IO error: unexpected EOF during skip"),
    (1, "IO error: total extracted size exceeds 500MB limit"),
])
def test_total_limit_admits_its_exact_value(dest, extra, message):
    # Nine real 50 MB files under one name (so the disk holds one), then a
    # cut-off tenth whose pax size brings the total to 500 MB (plus `extra`).
    c = zlib.compressobj(1, zlib.DEFLATED, 31)
    parts = [zero_file_stream(c, b"package/early", extra)] if extra else []
    parts += [zero_file_stream(c, b"package/same", 50 * MB) for _ in range(9)]
    parts.append(c.compress(pax(pax_record("size", 50 * MB)) + header(b"package/last", 0)))
    parts.append(c.flush())
    assert outcome(b"".join(parts), dest) == message
    assert (dest / "same").stat().st_size == 50 * MB
    assert (dest / "last").exists() == (extra == 0)


def test_exactly_50mb_file_is_written(dest):
    c = zlib.compressobj(1, zlib.DEFLATED, 31)
    data = zero_file_stream(c, b"package/f", 50 * MB) + c.compress(END) + c.flush()
    assert qc.extract_tarball(data, str(dest)) == ["f"]
    assert (dest / "f").stat().st_size == 50 * MB


MEMORY_PROBE = r"""
import resource, sys, zlib
sys.path.insert(0, sys.argv[1])
import host
import quillet_core as qc
from archive_builders import END, header, long_name, member, pax, pax_record

c = zlib.compressobj(1, zlib.DEFLATED, 31)
parts = [c.compress(header(b"package/big", 50 * 1024 * 1024))]
chunk = bytes(1024 * 1024)
for _ in range(50):
    parts.append(c.compress(chunk))
parts.append(c.compress(long_name("package/" + "/" * 200000 + "n") + member(b"x", b"1")))
parts.append(c.compress(pax(pax_record("path", "package/" + "/" * 900000 + "p")) + member(b"y", b"2")))
# Declares a long name of 16 GiB.
parts.append(c.compress(header(b"././@LongLink", kind=b"L", magic="gnu",
                               size_field=b"\x80\0\0\0\0\0\0\x04\0\0\0\0")))
parts.append(c.flush())
data = b"".join(parts)
del parts, chunk
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    qc.extract_tarball(data, sys.argv[2])
except OSError as e:
    assert str(e) == "IO error: extension record exceeds 1MB limit", e
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(after - before)
"""


@host.posix_only("peak memory read through resource.getrusage")
def test_peak_memory_stays_small_whatever_the_archive(tmp_path):
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, os.path.dirname(__file__), str(tmp_path / "d")],
                         check=True, capture_output=True, text=True).stdout
    grown_kib = int(out)
    assert grown_kib < 8 * 1024, f"peak memory grew by {grown_kib} KiB"
    assert (tmp_path / "d" / "big").stat().st_size == 50 * MB
