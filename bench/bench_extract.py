"""Extraction benchmarks.

(a) 2,000 small files in nested folders, (b) one 40 MB file, each extracted
into a fresh folder by quillet_core.extract_tarball, Python's tarfile with
filter='data', GNU tar -xzf and bsdtar -xzf (when installed), and a floor:
a small C program (built here) that inflates the whole archive in memory
with ISA-L and writes the files with a plain loop. (verify_integrity is in
bench_integrity.py.)

Run: python bench/bench_extract.py
"""
import io
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

import quillet_core as qc

HERE = os.path.dirname(os.path.abspath(__file__))
REPEATS = 9


def small_files_archive():
    rng = random.Random(7)
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9))) for _ in range(400)]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for i in range(2000):
            name = f"package/src/m{i % 25}/s{i % 8}/file{i}.js"
            data = b" ".join(rng.choices(words, k=rng.randint(30, 600)))
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def big_file_archive():
    # Bundled-JavaScript-like text: a small vocabulary of identifiers and
    # punctuation, compressing about as well as real bundles do.
    rng = random.Random(8)
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz_$", k=rng.randint(2, 12))) for _ in range(3000)]
    punct = [b"(", b")", b"{", b"}", b";\n", b" = ", b".", b", ", b" => ", b"return "]
    parts = []
    size = 0
    while size < 40 * 1024 * 1024:
        piece = rng.choice(words) + rng.choice(punct)
        parts.append(piece)
        size += len(piece)
    return one_file_archive("package/dist/bundle.js", b"".join(parts)[:40 * 1024 * 1024])


def repetitive_file_archive():
    # A highly repetitive 40 MB file (generated code, fixtures): inflating
    # is cheap, so writing dominates.
    line = b"export const value = computeSomething(alpha, beta, gamma); // generated\n"
    return one_file_archive("package/dist/generated.js", (line * (40 * 1024 * 1024 // len(line) + 1))[:40 * 1024 * 1024])


def one_file_archive(name, data):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        info = tarfile.TarInfo(name)
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def build_floor(work):
    exe = os.path.join(work, "floor_extract")
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        return None
    subprocess.run([cc, "-O2", "-o", exe, os.path.join(HERE, "floor_extract.c"), "-lisal"], check=True)
    return exe


def timed(work, run):
    """Best of REPEATS: each run extracts into a fresh folder."""
    best = float("inf")
    for i in range(REPEATS):
        dest = tempfile.mkdtemp(dir=work)
        target = os.path.join(dest, "out")
        t0 = time.perf_counter()
        extra = run(target)
        elapsed = time.perf_counter() - t0 if extra is None else extra
        best = min(best, elapsed)
        shutil.rmtree(dest)
    return best


def bench_archive(label, data, work, floor):
    path = os.path.join(work, label + ".tgz")
    with open(path, "wb") as fh:
        fh.write(data)
    rows = {}
    rows["quillet_core"] = timed(work, lambda d: qc.extract_tarball(data, d) and None)

    def with_tarfile(d):
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
            tar.extractall(d, filter="data")

    rows["tarfile (filter='data')"] = timed(work, with_tarfile)
    for tool in ("tar", "bsdtar"):
        exe = shutil.which(tool)
        if exe:
            def run_tool(d, exe=exe):
                os.mkdir(d)
                subprocess.run([exe, "-xzf", path, "-C", d], check=True)
            rows[f"{tool} -xzf"] = timed(work, run_tool)
    if floor:
        parts = {}

        def run_floor(d):
            out = subprocess.run([floor, path, d], check=True, capture_output=True, text=True).stdout.split()
            inflate, write = float(out[0]), float(out[1])
            parts.setdefault("inflate", []).append(inflate)
            parts.setdefault("write", []).append(write)
            return inflate + write

        rows["floor (ISA-L inflate + C write loop)"] = timed(work, run_floor)
        rows["floor (ISA-L inflate + C write loop)"] = min(parts["inflate"]) + min(parts["write"])
        rows["  floor: inflate part"] = min(parts["inflate"])
        rows["  floor: write part"] = min(parts["write"])
    ours = rows["quillet_core"]
    print(f"\n{label}: {len(data) / 1e6:.2f} MB compressed")
    print(f"  {'extractor':40} {'ms':>9} {'vs ours':>8}")
    for name, seconds in rows.items():
        print(f"  {name:40} {seconds * 1e3:9.2f} {seconds / ours:7.2f}x")
    return rows


def main():
    work = tempfile.mkdtemp(prefix="bench-extract-")
    try:
        floor = build_floor(work)
        bench_archive("(a) 2,000 small files", small_files_archive(), work, floor)
        bench_archive("(b) one 40 MB file of bundle-like text", big_file_archive(), work, floor)
        bench_archive("(b2) one 40 MB file, highly repetitive", repetitive_file_archive(), work, floor)
    finally:
        shutil.rmtree(work)


def measure():
    """Rows for bench/run: (workload, ours, {peer: value}, floor, unit), in ms."""
    work = tempfile.mkdtemp(prefix="bench-extract-")
    table = []
    try:
        floor = build_floor(work)
        for label, data in (("extract_tarball, (a) 2,000 small files", small_files_archive()),
                            ("extract_tarball, (b) one 40 MB file", big_file_archive())):
            rows = bench_archive(label, data, work, floor)
            peers = {name: rows[name] * 1e3 for name in rows
                     if name not in ("quillet_core",) and not name.startswith(("floor", "  floor"))}
            floor_ms = rows.get("floor (ISA-L inflate + C write loop)")
            table.append((label, rows["quillet_core"] * 1e3, peers, floor_ms and floor_ms * 1e3, "ms"))
    finally:
        shutil.rmtree(work)
    return table


if __name__ == "__main__":
    sys.exit(main())
