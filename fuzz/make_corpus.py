"""Writes the seed corpus of one fuzz target into a folder (no downloads)."""
import gzip
import io
import json
import pathlib
import sys
import tarfile


def version_seeds():
    ranges = ["*", "^1.2.3", "~1.2", ">=1.0.0-alpha, <2.0.0", "1.x", "1.2.*", "=1.0.0+b", ">1.2", "<=1.2",
              "^0.0.3", ", ".join(["^1"] * 32), ">= 1.2.3 , < 2.0.0 "]
    versions = ["1.0.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-beta.11", "1.0.0+01", "18446744073709551615.0.0",
                "0.0.0", "1.0.0--", "1.0.0-0a", "2.0.0-rc.1+zzz", "1.2.3-" + "9" * 30]
    for i, r in enumerate(ranges):
        yield f"v{i}", "\n".join([r] + versions[i % 5:] + versions[:i % 5]).encode()


def lockfile_seeds():
    entry = {"resolved": "r", "integrity": "sha512-x", "permissions": {
        "network": {"outbound": ["a", ""]}, "filesystem": {"read": None, "write": ["w"]}, "subprocess": True},
        "audit_score": 92.5, "dependencies": {"d": "^1"}}
    docs = [
        {"lockfileVersion": 1, "skills": {}},
        {"lockfileVersion": 4294967295, "skills": {"a": entry, "b": {**entry, "audit_score": None}}},
        {"lockfileVersion": 1, "skills": {"x": ["r", "i", [None, None, False], 1e300]}},
        {"extra": [1, {"deep": [[[[]]]]}], "lockfileVersion": 2, "skills": {"é\n\u0001": entry}},
    ]
    for i, doc in enumerate(docs):
        yield f"l{i}", json.dumps(doc, indent=i % 2 * 2).encode()
    yield "array", b'[1,{"s":["r","i",{},null]}]'
    yield "escapes", b'{"lockfileVersion":1,"skills":{"\\u00e9\\ud83d\\ude00":{"r\\u0065solved":"\\/","integrity":"","permissions":{}}}}'


def lockfile_readers_seeds():
    """The lockfile seeds, and the numbers where a SIMD parser and the exact reader could part."""
    yield from lockfile_seeds()
    for i, number in enumerate(["-0", "0", "-0.0", "1e400", "-1e-400", "5e-324", "18446744073709551616",
                                "-9223372036854775809", "1.00000000000000011102230246251565404236316680908203125"]):
        yield f"n{i}", (b'{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{},'
                        b'"audit_score":%s}},"x":%s}' % (number.encode(), number.encode()))


def package(members, gnu=False):
    buffer = io.BytesIO()
    fmt = tarfile.GNU_FORMAT if gnu else tarfile.PAX_FORMAT
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as archive:
        for name, kind, content in members:
            info = tarfile.TarInfo(name)
            info.type = kind
            if kind == tarfile.SYMTYPE:
                info.linkname = "target"
            info.size = len(content)
            archive.addfile(info, io.BytesIO(content))
    return buffer.getvalue()


def extract_seeds():
    """Byte 1 then a tar stream (the target compresses it), or byte 0 then a
    gzip stream handed over as it is."""
    for name, tar in tar_seeds():
        yield name, b"\x01" + tar
        yield name + "-gz", b"\x00" + gzip.compress(tar, mtime=0)


def tar_seeds():
    R, D = tarfile.REGTYPE, tarfile.DIRTYPE
    yield "plain", package([("package/", D, b""), ("package/a.txt", R, b"hello"), ("package/lib/b.js", R, b"x" * 700)])
    yield "long", package([("package/" + "n" * 150 + "/f", R, b"long name")], gnu=True)
    yield "pax", package([("package/" + "p" * 120 + "/é", R, b"pax path"), ("top", R, b"")])
    yield "link", package([("package/a", R, b"a"), ("package/l", tarfile.SYMTYPE, b"")])
    yield "fifo", package([("package/f", tarfile.FIFOTYPE, b""), ("package/../x", R, b"x")])
    yield "empty", b""
    yield "zeros", b"\0" * 1024


def main():
    target, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    seeds = {"version": version_seeds, "lockfile": lockfile_seeds,
             "lockfile_readers": lockfile_readers_seeds, "extract": extract_seeds}[target]
    for name, data in seeds():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
