"""Mutated archives never crash the process: every call returns a list of
names or raises OSError, and nothing lands outside the destination."""
import os
import random
import shutil
import tarfile


import quillet_core as qc
from archive_builders import END, gz, header, long_name, member, octal, pad, pax, pax_record, set_checksum, tar_bytes

ITERATIONS = 4000


def tarfile_bytes(fmt):
    return tar_bytes([("package/", None), ("package/a.txt", b"a" * 700), ("package/" + "long/" * 30 + "x", b"x"),
                      ("package/lib/ü.js", b"u" * 1500), ("package/empty", b"")], fmt)


def hand_made():
    sparse = header(b"package/sparse", 512, kind=b"S", magic="gnu",
                    fields={386: octal(0, 12) + octal(512, 12), 483: octal(4096, 12)})
    return (pax(pax_record("path", "package/p") + pax_record("size", "3")) + header(b"x", 0) + pad(b"abc") +
            long_name("package/gnu-long") + member(b"short", b"L") + sparse + pad(b"s" * 512) +
            member(b"package/d/", kind=b"5") + member(b"package/link", kind=b"2") + END)


BASES = [tarfile_bytes(tarfile.PAX_FORMAT), tarfile_bytes(tarfile.GNU_FORMAT), tarfile_bytes(tarfile.USTAR_FORMAT),
         hand_made()]

KINDS = b"0\x0012345679ABDKLMNSVXgx"


def random_header(rng):
    block = bytearray(rng.randbytes(512))
    if rng.random() < 0.7:
        name = rng.choice([b"package/", b"../", b"/", b"C:/", b"//h/s/", b"p\\", b""]) + rng.randbytes(rng.randint(0, 8))
        block[0:100] = name[:100].ljust(100, b"\0")
    block[156] = rng.choice(KINDS)
    block[257:265] = rng.choice([b"ustar\x0000", b"ustar  \0", bytes(8)])
    r = rng.random()
    if r < 0.5:
        block[124:136] = octal(rng.choice([0, 1, 511, 512, 513, rng.randint(0, 1 << 20)]), 12)
    elif r < 0.7:
        block[124:136] = b"\x80" + rng.randbytes(11)
    if rng.random() < 0.3:
        block[482] = 1
    return set_checksum(block)


def mutate_tar(rng, tar):
    tar = bytearray(tar)
    for _ in range(rng.randint(1, 6)):
        block = rng.randrange(len(tar) // 512) * 512
        offset = rng.randrange(512)
        tar[block + offset] = rng.randrange(256)
        if rng.random() < 0.8:
            tar[block:block + 512] = set_checksum(tar[block:block + 512])
    return bytes(tar)


def mutated(rng):
    base = rng.choice(BASES)
    choice = rng.randrange(6)
    if choice == 0:
        data = gz(base)
        return data[:rng.randrange(len(data))]
    if choice == 1:
        data = bytearray(gz(base))
        for _ in range(rng.randint(1, 4)):
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        return bytes(data)
    if choice == 2:
        return gz(mutate_tar(rng, base))
    if choice == 3:
        parts = [random_header(rng) + rng.randbytes(rng.choice([0, 100, 512, 1024])) for _ in range(rng.randint(1, 5))]
        return gz(b"".join(parts) + rng.choice([b"", END]))
    if choice == 4:
        return gz(base[:rng.randrange(len(base))])
    cut = rng.randrange(len(base) // 512) * 512
    return gz(base[:cut] + random_header(rng) + base[cut:])


def test_mutated_archives_return_or_raise_oserror(tmp_path):
    rng = random.Random(20240614)
    root = tmp_path / "root"
    root.mkdir()
    outcomes = {"ok": 0, "error": 0}
    for i in range(ITERATIONS):
        data = mutated(rng)
        dest = root / f"d{i}"
        try:
            names = qc.extract_tarball(data, str(dest))
        except OSError as e:
            assert len(e.args) == 1 and isinstance(e.args[0], str)
            e.args[0].encode("utf-8")  # valid UTF-8 all the way
            outcomes["error"] += 1
        else:
            assert isinstance(names, list) and all(isinstance(n, str) for n in names)
            outcomes["ok"] += 1
        if i % 250 == 249:
            shutil.rmtree(root)
            root.mkdir()
        assert os.listdir(tmp_path) == ["root"]
    assert outcomes["ok"] > 50 and outcomes["error"] > 50
