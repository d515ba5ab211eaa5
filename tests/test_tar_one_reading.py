"""Shapes of archive that other tar readers (GNU tar, Python's tarfile) read
in ways of their own: each is refused whole, with a text that names it, and
the members before it stay on disk as for any failure."""
import pytest

import quillet_core as qc
from archive_builders import END, gz, header, long_name, member, octal, outcome, pad, pax, pax_record

BEFORE = member(b"package/before", b"kept")
FILE = member(b"package/hdr", b"1")
HIDDEN = member(b"package/hidden", b"smuggled")


def global_header(records, magic="ustar"):
    return member(b"pax_global_header", records, kind=b"g", magic=magic)


def framed(text):
    """A pax record whose length is right for `text` after "{length}"."""
    n = len(text) + 1
    while len(str(n)) + len(text) != n:
        n += 1
    return str(n).encode() + text


MALFORMED = "malformed record in pax header"


@pytest.mark.parametrize("records", [
    b"+24 path=package/plus\n",                        # a sign
    b"024 path=package/zero\n",                        # a leading zero
    b" 24 path=package/blank\n",                       # a blank before the length
    framed(b"\tpath=package/tab\n"),                   # a tab for the space
    framed(b"  path=package/two-blanks\n"),            # a keyword that starts with a blank
    framed(b" path package/no-equals\n"),              # no "="
    framed(b" =package/empty-keyword\n"),
    framed(b" path=package/no-newline;"),
    b"99 path=package/too-long\n",
    b"19 path=package/short\n",
    b"bogus\n",
    b"\n" + pax_record("path", "package/after-empty-line"),
    pax_record("comment", "c") + b"garbage",           # what follows the records must frame too
], ids=repr)
@pytest.mark.parametrize("kind", ["x", "g"])
def test_a_record_that_does_not_frame_refuses_the_header(dest, records, kind):
    head = pax(records) if kind == "x" else global_header(records)
    assert outcome(gz(BEFORE + head + FILE + END), dest) == f"IO error: {MALFORMED}"
    assert (dest / "before").read_bytes() == b"kept"


@pytest.mark.parametrize("value", ["+5", " 5", "5 ", "five", "", "0x5", "18446744073709551616"])
def test_a_size_that_is_not_a_plain_number_is_refused(dest, value):
    data = gz(pax(pax_record("size", value)) + header(b"package/a", 3) + pad(b"12345") + END)
    assert outcome(data, dest) == f"IO error: pax size record is not a number: {value}"


@pytest.mark.parametrize("records, message", [
    (pax_record("path", "package/evil"), "pax global header carries a path record"),
    (pax_record("comment", "c") + pax_record("linkpath", "x"), "pax global header carries a linkpath record"),
    (pax_record("size", "0"), "pax global header carries a size record"),
    (pax_record("GNU.sparse.name", "package/evil"), "GNU sparse pax record: GNU.sparse.name"),
])
def test_a_global_header_that_names_or_sizes_is_refused(dest, records, message):
    assert outcome(gz(global_header(records) + FILE + END), dest) == f"IO error: {message}"


@pytest.mark.parametrize("magic", ["ustar", "gnu", None])
def test_a_global_header_with_other_records_is_passed_over(dest, magic):
    records = pax_record("comment", "4f2a9c1e0b7d3a5f6e8c2b1a0d9e8f7c6b5a4d3e") + pax_record("mtime", "1700000000")
    data = gz(global_header(records, magic) + FILE + global_header(b"") + member(b"package/b", b"2") + END)
    assert qc.extract_tarball(data, str(dest)) == ["hdr", "b"]


@pytest.mark.parametrize("keyword", ["GNU.sparse.name", "GNU.sparse.map", "GNU.sparse.major", "GNU.sparse.size"])
def test_gnu_sparse_records_are_refused(dest, keyword):
    data = gz(pax(pax_record("mtime", "1") + pax_record(keyword, "package/x")) + FILE + END)
    assert outcome(data, dest) == f"IO error: GNU sparse pax record: {keyword}"


ODD = {257: b"ustar\0xx"}    # the ustar magic with another version
NO_MAGIC = "extension header of type {} without ustar or GNU magic"
SOLARIS = "Solaris extended header (type X)"
GLOBAL_INSIDE = "pax global header between an extension header and its member"


@pytest.mark.parametrize("archive, message", [
    # Others apply these to the next member whatever the magic says.
    (pax(pax_record("path", "package/evil"), magic=None) + FILE, NO_MAGIC.format("x")),
    (member(b"PaxHeaders/x", pax_record("path", "package/evil"), kind=b"x", magic=None, fields=ODD) + FILE,
     NO_MAGIC.format("x")),
    (long_name("package/evil", magic=None) + FILE, NO_MAGIC.format("L")),
    (header(b"././@LongLink", kind=b"L", magic=None) + FILE, NO_MAGIC.format("L")),
    (long_name("target", kind=b"K", magic=None) + FILE, NO_MAGIC.format("K")),
    (long_name("package/long") + pax(b"", magic=None) + FILE, NO_MAGIC.format("x")),
    (member(b"PaxHeaders/x", pax_record("path", "package/evil"), kind=b"X") + FILE, SOLARIS),
    (long_name("package/long") + member(b"PaxHeaders/x", kind=b"X") + FILE, SOLARIS),
    # Others apply an extension record to the member after the global header.
    (pax(pax_record("mtime", "1")) + global_header(pax_record("comment", "c")) + FILE, GLOBAL_INSIDE),
    (long_name("package/long") + global_header(b"") + FILE, GLOBAL_INSIDE),
    (long_name("target", kind=b"K") + global_header(b"") + FILE, GLOBAL_INSIDE),
    # GNU tar takes the pax path, tarfile whichever came last.
    (long_name("package/long") + pax(pax_record("path", "package/pax")) + FILE,
     "GNU long name and pax path describing the same member"),
    (pax(pax_record("path", "package/pax")) + long_name("package/long") + FILE,
     "GNU long name and pax path describing the same member"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_extension_headers_read_differently_are_refused(dest, archive, message):
    assert outcome(gz(BEFORE + archive + END), dest) == f"IO error: {message}"
    assert (dest / "before").read_bytes() == b"kept"


def test_extension_headers_every_reader_reads_alike_are_kept(dest):
    data = gz(pax(b"", magic=None) + member(b"package/a", b"1") +           # no records, nothing pending
              member(b"PaxHeaders/x", kind=b"X") + member(b"package/b", b"2") +
              long_name("package/long") + pax(pax_record("size", "1")) + header(b"package/x", 5) + pad(b"3") +
              global_header(pax_record("comment", "c")) + long_name("package/after-global") + FILE + END)
    assert qc.extract_tarball(data, str(dest)) == ["a", "b", "long", "after-global"]


DATA_ON = "data on a directory, device or FIFO entry: {}"


@pytest.mark.parametrize("archive, name", [
    (member(b"package/d/", HIDDEN, kind=b"5"), "package/d/"),
    (member(b"package/c", HIDDEN, kind=b"3"), "package/c"),
    (member(b"package/b", HIDDEN, kind=b"4"), "package/b"),
    (member(b"package/f", HIDDEN, kind=b"6"), "package/f"),
    (pax(pax_record("size", len(HIDDEN))) + header(b"package/d/", kind=b"5") + HIDDEN, "package/d/"),
    # A regular file of the old kind named with a final "/" is a directory
    # to older writers and to tarfile, which reads no data for it.
    (member(b"package/old/", HIDDEN, kind=b"\0"), "package/old/"),
    (long_name("package/\xe9") + member(b"package/d/", HIDDEN, kind=b"5"), "package/\u00e9"),
])
def test_data_on_an_entry_without_data_is_refused(dest, archive, name):
    assert outcome(gz(archive + FILE + END), dest) == "IO error: " + DATA_ON.format(name)
    assert not (dest / "hidden").exists()


def test_entries_without_data_are_kept(dest):
    # The pax size, not the header's, is the data length.
    data = gz(member(b"package/d/", kind=b"5") + member(b"package/fifo", kind=b"6") +
              pax(pax_record("size", "0")) + header(b"package/e/", 512, kind=b"5") +
              member(b"package/old/", kind=b"\0") + member(b"package/new/", kind=b"0") + FILE + END)
    assert qc.extract_tarball(data, str(dest)) == ["old/", "new/", "hdr"]
    assert (dest / "d").is_dir() and (dest / "e").is_dir()


PREFIX = "name prefix on a header without ustar magic: {}"


@pytest.mark.parametrize("magic, fields", [("gnu", {}), (None, {}), (None, ODD)])
def test_a_prefix_outside_ustar_is_refused(dest, magic, fields):
    # tarfile joins a prefix field to the name whatever the magic; GNU tar
    # and this reader only under the ustar magic.
    block = header(b"package/gnu", magic=magic, fields={345: b"other/prefix", **fields})
    assert outcome(gz(block + END), dest) == "IO error: " + PREFIX.format("package/gnu")


def test_a_prefix_outside_ustar_is_harmless_when_a_record_names_the_member(dest):
    data = gz(long_name("package/long") + header(b"x", magic="gnu", fields={345: b"atime"}) +
              pax(pax_record("path", "package/pax")) + header(b"y", magic=None, fields={345: b"p"}) + END)
    assert qc.extract_tarball(data, str(dest)) == ["long", "pax"]


@pytest.mark.parametrize("last", [
    member(b"pax_global_header", pax_record("comment", "c"), kind=b"g"),
    member(b"PaxHeaders/x", kind=b"X"),
    member(b"PaxHeaders/x", kind=b"x", magic=None),
], ids=["g", "X", "x without magic"])
def test_an_archive_may_not_end_on_a_header_others_take_as_an_extension(dest, last):
    assert outcome(gz(FILE + last + END), dest) == \
        "IO error: members found describing a future member but no future member found"


@pytest.mark.parametrize("offset, field, value, message", [
    (136, "mtime", b"12x\0", "numeric field was not a number: 12x"),
    (100, "mode", b"1\xfe\0", "numeric field did not have utf-8 text: 1\ufffd"),
    (108, "uid", b"+7\0", "numeric field was not a number: +7"),
    (116, "gid", b"7 7\0", "numeric field was not a number: 7 7"),
    (329, "device major", b"\xc3\xa9\0", "numeric field was not a number: \u00e9"),
    (337, "device minor", b"8\0", "numeric field was not a number: 8"),
])
def test_numeric_fields_nothing_here_uses_must_still_be_numbers(dest, offset, field, value, message):
    # tarfile stops listing at such a header as if the archive ended there.
    data = gz(FILE + header(b"package/later", fields={offset: value}) + END)
    assert outcome(data, dest) == f"IO error: {message} when getting {field} for package/later"
    assert (dest / "hdr").read_bytes() == b"1"


def test_numeric_fields_nothing_here_uses_may_be_empty_or_base_256(dest):
    fields = {100: b"\0" * 8, 108: b"   \0    ", 116: b"\x80" + b"\xff" * 7, 136: b"\xff" * 12, 329: b" 7 \0"}
    assert qc.extract_tarball(gz(header(b"package/a", fields=fields) + END), str(dest)) == ["a"]


@pytest.mark.parametrize("flag", [b"\x01", b"\x02", b"Y"])
def test_any_extended_flag_but_nul_reads_the_sparse_extension(dest, flag):
    entries = octal(0, 12) + octal(512, 12)
    head = header(b"package/sparse", 512, kind=b"S", magic="gnu", fields={386: entries, 482: flag,
                                                                           483: octal(8192, 12)})
    extension = (octal(8192, 12) + octal(0, 12)).ljust(512, b"\0")
    data = gz(head + extension + pad(b"s" * 512) + FILE + END)
    assert qc.extract_tarball(data, str(dest)) == ["hdr"]
