"""Builders for archive fixtures: tar headers made by hand (for the cases
tarfile will not write), gzip framing made by hand, and raw DEFLATE bits."""
import gzip
import io
import struct
import tarfile
import zlib

BLOCK = 512
END = b"\0" * 1024


def octal(value, width):
    """An octal numeric field: digits, NUL."""
    return b"%0*o\0" % (width - 1, value)


def set_checksum(block):
    block = bytearray(block)
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def header(name=b"package/a.txt", size=0, kind=b"0", magic="ustar", prefix=b"", size_field=None,
           checksum=True, fields=None):
    """One 512-byte header. magic: "ustar" (POSIX), "gnu" or None (old format).
    fields: {offset: bytes} written last, before the checksum."""
    if isinstance(name, str):
        name = name.encode()
    block = bytearray(BLOCK)
    block[0:len(name[:100])] = name[:100]
    block[100:108] = octal(0o644, 8)
    block[108:116] = octal(0, 8)
    block[116:124] = octal(0, 8)
    block[124:136] = size_field if size_field is not None else octal(size, 12)
    assert len(block) == BLOCK, "a field of the wrong width"
    block[136:148] = octal(0, 12)
    block[156:157] = kind
    if magic == "ustar":
        block[257:265] = b"ustar\x0000"
        block[345:345 + len(prefix)] = prefix
    elif magic == "gnu":
        block[257:265] = b"ustar  \0"
    for offset, value in (fields or {}).items():
        block[offset:offset + len(value)] = value
    return set_checksum(block) if checksum else bytes(block)


def pad(data):
    return data + b"\0" * (-len(data) % BLOCK)


def member(name=b"package/a.txt", data=b"", kind=b"0", **kw):
    return header(name, len(data), kind, **kw) + pad(data)


def pax_record(key, value):
    if isinstance(key, str):
        key = key.encode()
    if isinstance(value, int):
        value = str(value)
    if isinstance(value, str):
        value = value.encode()
    body = b" " + key + b"=" + value + b"\n"
    n = len(body) + 1
    while len(str(n)) + len(body) != n:
        n += 1
    return str(n).encode() + body


def pax(records, magic="ustar"):
    return member(b"PaxHeaders/x", records, kind=b"x", magic=magic)


def long_name(name, kind=b"L", magic="gnu"):
    if isinstance(name, str):
        name = name.encode()
    return member(b"././@LongLink", name + b"\0", kind=kind, magic=magic)


def gz(tar_bytes, level=6):
    return gzip.compress(tar_bytes, compresslevel=level, mtime=0)


def tar_bytes(files, fmt=tarfile.PAX_FORMAT):
    """An uncompressed tar made by tarfile from (name, bytes or None for a directory)."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tar:
        for name, data in files:
            info = tarfile.TarInfo(name)
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def tarball(files, fmt=tarfile.PAX_FORMAT):
    """The same, gzip-compressed."""
    return gz(tar_bytes(files, fmt))


def package(files):
    """A package: {name: bytes, or None for a directory} under one top-level "package/" folder."""
    return tarball([("package/" + name, content) for name, content in files.items()])


def outcome(data, dest):
    """What extract_tarball gives: the written list, or the failure text."""
    import quillet_core as qc

    try:
        return qc.extract_tarball(data, str(dest))
    except OSError as e:
        assert type(e) is OSError and e.errno is None and e.filename is None and len(e.args) == 1
        return e.args[0]


def gzip_member(body, flags=0, extra=None, fname=None, comment=None, hcrc=None, method=8, crc=None, isize=None,
                raw_deflate=None):
    """A gzip member framed by hand around `body` (or around raw DEFLATE bytes)."""
    head = bytearray(b"\x1f\x8b" + bytes([method, flags]) + b"\0\0\0\0\0\xff")
    if extra is not None:
        head += struct.pack("<H", len(extra)) + extra
    if fname is not None:
        head += fname + b"\0"
    if comment is not None:
        head += comment + b"\0"
    if flags & 0x02:
        head += struct.pack("<H", hcrc if hcrc is not None else zlib.crc32(head) & 0xFFFF)
    if raw_deflate is None:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        raw_deflate = c.compress(body) + c.flush()
    trailer = struct.pack("<II", zlib.crc32(body) if crc is None else crc,
                          len(body) & 0xFFFFFFFF if isize is None else isize)
    return bytes(head) + raw_deflate + trailer


class BitWriter:
    """DEFLATE bit order: values LSB first, Huffman codes MSB first."""

    def __init__(self):
        self.bits = []

    def value(self, v, n):
        self.bits += [(v >> i) & 1 for i in range(n)]

    def code(self, c, n):
        self.bits += [(c >> (n - 1 - i)) & 1 for i in range(n)]

    def bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))


def stored_block(data, final):
    assert len(data) <= 0xFFFF
    return bytes([1 if final else 0]) + struct.pack("<HH", len(data), len(data) ^ 0xFFFF) + data
