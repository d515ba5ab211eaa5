"""The stream layers seen through extract_tarball: tar header fields, name
resolution, extension records, sparse maps and the end of the archive."""
import pytest

import host
import quillet_core as qc
from archive_builders import (END, gz, header, long_name, member, octal, outcome, pad, pax, pax_record)


def read(dest, name):
    return (dest / name).read_bytes()


# --- header checksum and numeric fields -------------------------------------

@pytest.mark.parametrize("delta", [1, -1])
def test_checksum_off_by_one(dest, delta):
    block = bytearray(header(b"package/a"))
    value = int(block[148:154], 8) + delta
    block[148:156] = b"%06o\0 " % value
    assert outcome(gz(bytes(block) + END), dest) == "IO error: archive header checksum mismatch"


def with_checksum_field(field, name=b"package/n"):
    block = bytearray(header(name))
    block[148:156] = field
    return bytes(block)


@pytest.mark.parametrize("field, name, message", [
    (b"12x45\0  ", b"package/n", "numeric field was not a number: 12x45 when getting cksum for package/n"),
    (b"\0       ", b"package/n", "numeric field was not a number:  when getting cksum for package/n"),
    (b"  \xff\xfe\0  ", b"package/n", "numeric field did not have utf-8 text:   \ufffd\ufffd when getting cksum for package/n"),
    (b"99999999", b"pk/\xe9t\xe9", "numeric field was not a number: 99999999 when getting cksum for pk/\ufffdt\ufffd"),
])
def test_unreadable_checksum_field(dest, field, name, message):
    assert outcome(gz(with_checksum_field(field, name) + END), dest) == "IO error: " + message


def test_checksum_with_surrounding_white_space_and_no_nul(dest):
    block = bytearray(header(b"package/a", 1))
    block[148:156] = b" " * 8
    total = sum(block)
    block[148:156] = b"\t%05o \n" % total  # Unicode white space on both sides, no NUL
    assert qc.extract_tarball(gz(bytes(block) + pad(b"z") + END), str(dest)) == ["a"]


def test_unreadable_size_field_names_the_header_name(dest):
    block = header(b"package/a", size_field=b"1 2\0        ", prefix=b"pre", magic="ustar")
    assert outcome(gz(block + END), dest) == \
        "IO error: numeric field was not a number: 1 2 when getting size for pre/package/a"


@pytest.mark.parametrize("size_field", [
    b"\x80" + b"\0" * 10 + b"\x05",                # base-256, 12 bytes
    b"        5\0  ",                                # octal with spaces
    b"00000000005\0",
    b"\t5\r\n\x0b\x0c \0\0\0\0\0",                  # every blank of the C locale
])
def test_size_field_forms(dest, size_field):
    data = gz(header(b"package/a", size_field=size_field) + pad(b"hello") + END)
    assert qc.extract_tarball(data, str(dest)) == ["a"]
    assert read(dest, "a") == b"hello"


@pytest.mark.parametrize("size_field, message", [
    # Other readers skip only the C locale's blanks, and read base-256 from
    # a first byte of 0x80 (0xFF is negative) over every byte after it.
    (b" 5\xc2\xa0\xe3\x80\x80\0\0\0\0\0", "numeric field was not a number:  5\u00a0\u3000"),
    (b"\xff\xff\xff\xff" + b"\0" * 7 + b"\x05", "numeric field did not have utf-8 text: \ufffd\ufffd\ufffd\ufffd"),
    (b"\x81" + b"\0" * 10 + b"\x05", "numeric field did not have utf-8 text: \ufffd"),
    (b"\x80\0\0\x01" + b"\0" * 7 + b"\x05", "numeric field did not have utf-8 text: \ufffd"),
])
def test_size_fields_other_readers_refuse(dest, size_field, message):
    data = gz(header(b"package/a", size_field=size_field) + pad(b"hello") + END)
    assert outcome(data, dest) == f"IO error: {message} when getting size for package/a"


def test_size_overflow(dest):
    huge = b"\x80\0\0\0" + b"\xff" * 8
    assert outcome(gz(header(b"package/a", size_field=huge) + END), dest) == "IO error: size overflow"
    # Large but not overflowing: fails on the size limit instead.
    big = b"\x80\0\0\0\x7f" + b"\xff" * 7
    assert outcome(gz(header(b"package/a", size_field=big) + END), dest) == "IO error: file a exceeds 50MB limit"


# --- names --------------------------------------------------------------------

def test_ustar_prefix_is_joined(dest):
    data = gz(member(b"file", b"1", prefix=b"package/deep") + member(b"package/gnu", b"2", magic="gnu") +
              member(b"package/old", b"3", magic=None) + END)
    assert qc.extract_tarball(data, str(dest)) == ["deep/file", "gnu", "old"]


def test_long_name_or_pax_path_beats_header_name(dest):
    data = gz(long_name("package/from-long") + member(b"package/from-header", b"1") +
              pax(pax_record("path", "package/pax-only")) + member(b"package/from-header", b"2") +
              member(b"package/from-header", b"3") + END)
    assert qc.extract_tarball(data, str(dest)) == ["from-long", "pax-only", "from-header"]


def test_long_name_keeps_all_but_one_trailing_nul(dest):
    data = gz(member(b"././@LongLink", b"package/name", kind=b"L", magic="gnu") +
              member(b"x", b"1") + END)
    assert qc.extract_tarball(data, str(dest)) == ["name"]
    data = gz(member(b"././@LongLink", b"package/two\0\0", kind=b"L", magic="gnu") + member(b"x", b"2") + END)
    assert outcome(data, dest) == "IO error: strings passed to WinAPI cannot contain NULs"


@pytest.mark.parametrize("records, name", [
    (pax_record("mtime", "1.5") + pax_record("path", "package/x=y"), "x=y"),
    # Records are framed by their length, so a value may hold a newline and
    # what follows it inside the value is never a record of its own.
    (pax_record("comment", b"x\n" + pax_record("path", "package/forged")), "hdr"),
    (pax_record("path", "package/two\nlines"), "two\nlines"),
    # The records end at a NUL where a record would begin; nothing after it is read.
    (pax_record("path", "package/p") + b"\0\0\0", "p"),
    (b"\0" + pax_record("path", "package/after-nul"), "hdr"),
    (pax_record("path", "package/p") + b"\0bogus", "p"),
])
def test_pax_path_records(dest, records, name):
    data = gz(pax(records) + member(b"package/hdr", b"1") + END)
    if host.WINDOWS and "\n" in name:  # Windows names hold no control characters
        assert outcome(data, dest) == "IO error: " + host.failure(host.CODE.invalid_name)
        return
    assert qc.extract_tarball(data, str(dest)) == [name]


@pytest.mark.parametrize("records, length", [
    (pax_record("size", "5"), 5),
    (pax_record("size", "00005"), 5),
    (pax_record("path", "package/a") + pax_record("size", "5"), 5),
    (pax_record("size", "2"), 2),
])
def test_pax_size_records(dest, records, length):
    data = gz(pax(records) + header(b"package/a", 3) + pad(b"12345") + END)
    assert qc.extract_tarball(data, str(dest)) == ["a"]
    assert read(dest, "a") == b"12345"[:length]


@pytest.mark.parametrize("keyword, values", [("path", ["package/a", "package/b"]), ("size", ["1", "2"]),
                                             ("size", ["1", "junk"])])
def test_a_keyword_given_twice_is_refused(dest, keyword, values):
    records = b"".join(pax_record(keyword, v) for v in values)
    data = gz(member(b"package/before", b"kept") + pax(records) + member(b"package/a", b"1") + END)
    assert outcome(data, dest) == f"IO error: duplicate pax record: {keyword}"
    assert read(dest, "before") == b"kept"


def test_pax_size_is_for_the_member_not_for_a_long_name_between(dest):
    # The long name's record keeps its own length; the member gets the pax size.
    data = gz(pax(pax_record("size", "5")) + long_name("package/long") + header(b"package/x", 3) +
              pad(b"12345") + member(b"package/next", b"n") + END)
    assert qc.extract_tarball(data, str(dest)) == ["long", "next"]
    assert read(dest, "long") == b"12345" and read(dest, "next") == b"n"


# --- extension records ------------------------------------------------------

@pytest.mark.parametrize("records, message", [
    (pax(b""), "members found describing a future member but no future member found"),
    (long_name("package/x"), "members found describing a future member but no future member found"),
    (long_name("target", kind=b"K"), "members found describing a future member but no future member found"),
    (pax(b"") + pax(b"") + member(b"package/a"), "two pax extensions entries describing the same member"),
    (long_name("package/a") + long_name("package/b") + member(b"package/a"),
     "two long name entries describing the same member"),
    (long_name("a", kind=b"K") + long_name("b", kind=b"K") + member(b"package/a"),
     "two long name entries describing the same member"),
])
def test_extension_record_rules(dest, records, message):
    assert outcome(gz(records + END), dest) == "IO error: " + message


def test_one_record_of_each_kind_is_fine(dest):
    data = gz(long_name("package/n") + long_name("t", kind=b"K") + pax(pax_record("size", "2")) +
              header(b"package/zz", 0) + pad(b"ok") + END)
    assert qc.extract_tarball(data, str(dest)) == ["n"]
    assert read(dest, "n") == b"ok"


def test_extension_records_are_capped_at_1mb(dest):
    exact = "package/" + "n" * (1024 * 1024 - 9)  # plus its NUL: exactly 1 MiB
    data = gz(long_name(exact) + member(b"x", b"1") + END)
    assert outcome(data, dest) == "IO error: " + host.failure(host.CODE.name_too_long)
    for record in (long_name(exact + "n"), long_name("t" * 1024 * 1024, kind=b"K"),
                   pax(b"x" * (1024 * 1024 + 1))):
        assert outcome(gz(record + member(b"x") + END), dest) == "IO error: extension record exceeds 1MB limit"


def test_huge_declared_extension_record_is_refused_without_reading(dest):
    block = header(b"././@LongLink", kind=b"L", magic="gnu", size_field=b"\x80\0\0\0\0\0\0\x10\0\0\0\0")
    assert outcome(gz(block), dest) == "IO error: extension record exceeds 1MB limit"


def test_cut_off_extension_record_fails_on_the_next_header(dest):
    data = gz(header(b"././@LongLink", 600, kind=b"L", magic="gnu") + b"package/x")
    assert outcome(data, dest) == "IO error: unexpected EOF during skip"


# --- end of archive -----------------------------------------------------------

@pytest.mark.parametrize("tail, message", [
    (b"", None),                                   # ends at a block boundary
    (b"\0" * 512 + b"\xff" * 700, None),           # nothing after the end block is read
    (b"\0" * 100, "failed to read entire block"),
    (b"x" * 511, "failed to read entire block"),
])
def test_end_of_archive(dest, tail, message):
    result = outcome(gz(member(b"package/a", b"1") + tail), dest)
    assert result == (["a"] if message is None else "IO error: " + message)


def test_zero_fill_cut_off_fails_on_skip(dest):
    assert outcome(gz(header(b"package/a", 3) + b"abc" + b"\0" * 100), dest) == \
        "IO error: unexpected EOF during skip"
    assert read(dest, "a") == b"abc"


def test_unread_member_data_is_skipped(dest):
    data = gz(member(b"package/dir/", kind=b"5") + member(b"top", b"t" * 3000) +
              member(b"package/contiguous", b"v" * 700, kind=b"7") + member(b"package/odd", b"o" * 5000, kind=b"Z") +
              member(b"package/a", b"kept") + END)
    assert qc.extract_tarball(data, str(dest)) == ["a"]
    assert read(dest, "a") == b"kept"


# --- sparse members -----------------------------------------------------------

def sparse_entry(offset, length):
    return octal(offset, 12) + octal(length, 12)


def sparse_header(entries, size, real_size, extended=False, magic="gnu", name=b"package/sparse"):
    fields = {386: b"".join(entries), 483: real_size if isinstance(real_size, bytes) else octal(real_size, 12)}
    if extended:
        fields[482] = b"\x01"
    return header(name, size, kind=b"S", magic=magic, fields=fields)


def ext_block(entries, extended=False):
    block = bytearray(512)
    raw = b"".join(entries)
    block[:len(raw)] = raw
    block[504] = 1 if extended else 0
    return bytes(block)


AFTER = member(b"package/after", b"after") + END


def test_valid_sparse_member_is_passed_over(dest):
    entries = [sparse_entry(0, 512), sparse_entry(4096, 100)]
    data = gz(sparse_header(entries, 612, 4196) + pad(b"s" * 612) + AFTER)
    assert qc.extract_tarball(data, str(dest)) == ["after"]
    # The map continues in two extension blocks; the data follows them.
    data = gz(sparse_header([], 512 * 22, 8192 * 21 + 512, extended=True) +
              ext_block([sparse_entry(0, 512)], extended=True) +
              ext_block([sparse_entry(8192 * (i + 1), 512) for i in range(21)]) + pad(b"s" * 512 * 22) + AFTER)
    assert qc.extract_tarball(data, str(dest)) == ["after"]


@pytest.mark.parametrize("entries, size, real, message", [
    ([sparse_entry(0, 100), sparse_entry(1000, 100)], 200, 1100,
     "previous block in sparse file was not aligned to 512-byte boundary"),
    ([sparse_entry(1024, 512), sparse_entry(0, 512)], 1024, 1536, "out of order or overlapping sparse blocks"),
    ([sparse_entry(0, 1024)], 512, 1024, "sparse file consumed more data than the header listed"),
    ([sparse_entry(0, 512)], 512, 600, "mismatch in sparse file chunks and size in header"),
    ([sparse_entry(0, 512)], 1024, 512, "mismatch in sparse file chunks and entry size in header"),
    ([b"\x80" + b"\0" * 3 + b"\xff" * 8 + octal(1, 12)], 1, 0,
     "more bytes listed in sparse file than u64 can hold"),
    ([b"12z\0" + b"\0" * 8 + octal(1, 12)], 1, 0,
     "numeric field was not a number: 12z when getting offset from sparse header"),
    ([octal(0, 12) + b"1\xff\0" + b"\0" * 9], 1, 0,
     "numeric field did not have utf-8 text: 1\ufffd when getting length from sparse header"),
    ([sparse_entry(0, 512)], 512, b"nope\0       ",
     "numeric field was not a number: nope when getting real_size for package/sparse"),
])
def test_sparse_map_failures(dest, entries, size, real, message):
    data = gz(sparse_header(entries, size, real) + pad(b"s" * size) + AFTER)
    assert outcome(data, dest) == "IO error: " + message


def test_sparse_unused_entries_and_zero_length(dest):
    # Entries starting with NUL are unused; a zero-length block only moves the offset.
    entries = [sparse_entry(0, 512), b"\0" * 24, octal(5000, 12) + octal(0, 12)]
    assert qc.extract_tarball(gz(sparse_header(entries, 512, 5000) + pad(b"s" * 512) + AFTER),
                              str(dest)) == ["after"]


def test_sparse_extension_failures(dest):
    head = sparse_header([sparse_entry(0, 512)], 512, 512, extended=True)
    assert outcome(gz(head), dest) == "IO error: failed to read extension"
    assert outcome(gz(head + b"\0" * 100), dest) == "IO error: failed to read entire block"
    assert outcome(gz(sparse_header([], 0, 0, magic="ustar") + AFTER), dest) == \
        "IO error: sparse entry type listed but not GNU header"


def test_sparse_member_counts_and_checks_its_name_first(dest):
    data = gz(sparse_header([], 0, 0, magic="ustar", name=b"../evil") + AFTER)
    assert outcome(data, dest) == "IO error: sparse entry type listed but not GNU header"
    bad_name = sparse_header([sparse_entry(0, 512)], 512, 512, name=b"/a/../b")
    assert outcome(gz(bad_name + pad(b"s" * 512) + AFTER), dest) == "Path traversal in tarball: /a/../b"

