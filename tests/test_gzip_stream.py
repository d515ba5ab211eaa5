"""The gzip layer seen through extract_tarball: header framing, the trailer
when it is reached, and DEFLATE data that is not valid."""
import gzip
import zlib

import pytest

import quillet_core as qc
from archive_builders import END, BitWriter, gz, gzip_member, member, outcome, stored_block

TAR = member(b"package/a", b"content") + END
NO_END = member(b"package/a", b"content")


@pytest.mark.parametrize("framing", [
    dict(),
    dict(flags=0x01),                                             # FTEXT is only a hint
    dict(flags=0x04, extra=b"AB\x02\0xy"),
    dict(flags=0x04, extra=b""),
    dict(flags=0x08, fname=b"package.tar"),
    dict(flags=0x08, fname=b"n" * 65535),
    dict(flags=0x10, comment=b"c" * 65535),
    dict(flags=0x1E, extra=b"e" * 300, fname=b"name", comment=b"comment"),
    dict(flags=0x02),
])
def test_header_forms_are_accepted(dest, framing):
    assert qc.extract_tarball(gzip_member(TAR, **framing), str(dest)) == ["a"]


@pytest.mark.parametrize("data, message", [
    (b"", "unexpected end of file"),
    (b"\x1f", "unexpected end of file"),
    (b"\x00" * 9, "unexpected end of file"),                  # the fixed part is read before it is judged
    (b"\x1f\x8b\x08\x00\0\0\0\0\0", "unexpected end of file"),
    (b"\x1f\x8c\x08\x00\0\0\0\0\0\xff" + b"x" * 20, "invalid gzip header"),
    (b"PK\x03\x04" + b"\0" * 30, "invalid gzip header"),
    (gzip_member(TAR, method=7), "invalid gzip header"),
    (gzip_member(TAR, flags=0x20), "invalid gzip header"),
    (gzip_member(TAR, flags=0x80), "invalid gzip header"),
    (gzip_member(TAR, flags=0x08, fname=b"n" * 65536), "gzip header field too long"),
    (gzip_member(TAR, flags=0x10, comment=b"c" * 70000), "gzip header field too long"),
    (gzip_member(TAR, flags=0x08, fname=b"n" * 65535)[:10 + 65535], "unexpected end of file"),
    (gzip_member(TAR, flags=0x04, extra=b"x" * 50)[:30], "unexpected end of file"),
    (gzip_member(TAR, flags=0x04, extra=b"x")[:11], "unexpected end of file"),
    (gzip_member(TAR, flags=0x02)[:11], "unexpected end of file"),
    (gzip_member(TAR, flags=0x0A, fname=b"f", hcrc=0x1234), "corrupt gzip stream does not have a matching checksum"),
])
def test_header_failures(dest, data, message):
    assert outcome(data, dest) == "IO error: " + message
    assert dest.is_dir()


def test_trailer_is_checked_only_when_reached(dest):
    # With an end block the reader stops before the trailer, so it is never read.
    assert qc.extract_tarball(gzip_member(TAR, crc=0), str(dest)) == ["a"]
    assert qc.extract_tarball(gz(TAR)[:-8], str(dest)) == ["a"]
    # Without one, the reader asks for more and reaches the trailer.
    assert qc.extract_tarball(gzip_member(NO_END), str(dest)) == ["a"]
    for bad in (gzip_member(NO_END, crc=zlib.crc32(NO_END) ^ 1), gzip_member(NO_END, isize=len(NO_END) + 1)):
        assert outcome(bad, dest) == "IO error: corrupt gzip stream does not have a matching checksum"
    for cut in (1, 4, 8):
        assert outcome(gzip_member(NO_END)[:-cut], dest) == "IO error: unexpected end of file"


def test_only_the_first_member_is_decoded(dest):
    second = gz(member(b"package/b", b"second") + END)
    assert qc.extract_tarball(gzip_member(NO_END) + second, str(dest)) == ["a"]
    assert qc.extract_tarball(gzip_member(NO_END) + b"\x00garbage\xff" * 100, str(dest)) == ["a"]


def test_large_stream_crc_and_length_are_checked(dest):
    body = member(b"package/big", bytes(range(256)) * 40000)
    assert qc.extract_tarball(gzip_member(body), str(dest)) == ["big"]
    assert outcome(gzip_member(body, crc=1), dest) == "IO error: corrupt gzip stream does not have a matching checksum"


def bad_block_type():
    w = BitWriter()
    w.value(1, 1)  # BFINAL
    w.value(3, 2)  # BTYPE 11 is reserved
    return w.bytes()


def distance_too_far_back():
    w = BitWriter()
    w.value(1, 1)
    w.value(1, 2)      # fixed Huffman codes
    w.code(1, 7)       # length code 257: length 3
    w.code(0, 5)       # distance code 0: distance 1, with nothing written yet
    w.code(0, 7)       # end of block
    return w.bytes()


def oversubscribed_code_lengths():
    w = BitWriter()
    w.value(1, 1)
    w.value(2, 2)      # dynamic Huffman codes
    w.value(0, 5)      # HLIT
    w.value(0, 5)      # HDIST
    w.value(0, 4)      # HCLEN: four code-length codes
    for _ in range(4):
        w.value(1, 3)  # four codes of length 1 cannot exist
    w.value(0, 32)
    return w.bytes()


def incomplete_literal_code():
    w = BitWriter()
    w.value(1, 1)
    w.value(2, 2)
    w.value(0, 5)
    w.value(0, 5)
    w.value(15, 4)     # all 19 code-length codes
    order_lengths = [0] * 19
    order_lengths[3] = 1  # code-length symbol 0 (4th in the order) gets length 1 ...
    order_lengths[4] = 1  # ... and symbol 8 (5th) length 1
    for length in order_lengths:
        w.value(length, 3)
    for _ in range(258):  # every literal/length and distance code: length 0 except one
        w.code(0, 1)
    w.value(0, 32)
    return w.bytes()


@pytest.mark.parametrize("deflate", [bad_block_type(), distance_too_far_back(), oversubscribed_code_lengths(),
                                     incomplete_literal_code(), b"\xff" * 64])
def test_invalid_deflate_is_corrupt(dest, deflate):
    assert outcome(gzip_member(b"", raw_deflate=deflate), dest) == "IO error: corrupt deflate stream"


def test_corruption_after_good_output_is_reported_when_reached(dest):
    # The member's data is stored whole; the stream breaks right after it.
    deflate = stored_block(member(b"package/a", b"good")[:-100], final=False) + bad_block_type()
    assert outcome(gzip_member(b"", raw_deflate=deflate), dest) == "IO error: corrupt deflate stream"
    # A break after the end block is never reached.
    deflate = stored_block(TAR, final=False) + bad_block_type()
    assert qc.extract_tarball(gzip_member(b"", raw_deflate=deflate), str(dest)) == ["a"]


@pytest.mark.parametrize("keep", [11, 20, 40, 0.5, 0.9])
def test_truncated_compressed_data(dest, keep):
    body = member(b"package/a", bytes(range(256)) * 400) + END
    data = gz(body, level=1)
    cut = keep if isinstance(keep, int) else int((len(data) - 8) * keep)
    assert outcome(data[:cut], dest) == "IO error: unexpected end of file"


def test_stream_from_gzip_module_with_stored_blocks(dest):
    assert qc.extract_tarball(gzip.compress(TAR, compresslevel=0), str(dest)) == ["a"]


def test_trailer_found_wherever_the_deflate_data_ends(dest):
    # Stored blocks fix the compressed length; a growing extra field in the
    # header walks the end of the DEFLATE data across a 256 KiB boundary.
    body = member(b"package/a", bytes(range(251)) * 1000)
    c = zlib.compressobj(0, zlib.DEFLATED, -15)
    raw = c.compress(body) + c.flush()
    boundary = 256 * 1024 - (12 + len(raw))
    assert boundary > 40
    for k in range(boundary - 40, boundary + 40):
        data = gzip_member(body, flags=0x04, extra=b"e" * k, raw_deflate=raw)
        assert qc.extract_tarball(data, str(dest)) == ["a"]
        assert qc.extract_tarball(data + b"tail", str(dest)) == ["a"]
