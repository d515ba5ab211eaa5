"""Extraction benchmarks.

(a) 2,000 small files going round 200 folders in turn, (c) a package-shaped
archive (thousands of small text files in a few hundred nested folders,
listed folder by folder as packers write them), (b) one 40 MB file of
ordinary compressible text, (b2) one 40 MB file of random bytes. Each is
extracted into a fresh folder on a RAM-backed file system (/dev/shm, where
the machine has one: on disk the file system's own cost hides everything
else) by quillet_core.extract_tarball, Python's tarfile with filter='data',
GNU tar -xzf and bsdtar -xzf (when installed), and a floor: a small C
program (built here) that inflates with ISA-L into a reused buffer and
writes the same tree with mkdirat/openat/write/close relative to folder
handles. (verify_integrity is in bench_integrity.py.)

Run: python bench/bench_extract.py
"""
import io
import os
import random
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

import quillet_core as qc

HERE = os.path.dirname(os.path.abspath(__file__))
REPEATS = 15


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


def random_file_archive():
    # Incompressible: inflating is a copy, so writing the bytes dominates.
    return one_file_archive("package/assets/blob.bin", random.Random(10).randbytes(40 * 1024 * 1024))


def package_archive(files=5700, folders=400):
    """Shaped like a real package: folders nested a few levels deep, small
    text files of varied sizes, listed folder by folder."""
    rng = random.Random(9)
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9))) for _ in range(600)]
    dirs = ["package"]
    while len(dirs) < folders:
        parent = rng.choice(dirs)
        if parent.count("/") < 6:
            dirs.append(f"{parent}/{rng.choice(words).decode()}{len(dirs)}")
    entries = []
    for i in range(files):
        size = min(int(rng.lognormvariate(7.2, 1.0)), 200_000)
        entries.append((f"{rng.choice(dirs)}/{rng.choice(words).decode()}{i}.{rng.choice(['js', 'ts', 'md', 'json'])}",
                        size))
    entries.sort()
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, size in entries:
            data = b" ".join(rng.choices(words, k=size // 6 + 1))[:size]
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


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


def work_folder():
    ram = "/dev/shm"
    return tempfile.mkdtemp(prefix="bench-extract-", dir=ram if os.access(ram, os.W_OK) else None)


def timed(work, runs):
    """Median of REPEATS rounds, each route once a round, each run into a
    fresh folder. The order turns every round: a route that follows the
    removal of a large tree creates its files faster (the kernel's caches
    are warm), and drift of the machine falls on all alike."""
    times = {name: [] for name in runs}
    names = list(runs)
    for round_ in range(REPEATS):
        for name in names[round_ % len(names):] + names[:round_ % len(names)]:
            run = runs[name]
            dest = tempfile.mkdtemp(dir=work)
            target = os.path.join(dest, "out")
            t0 = time.perf_counter()
            own = run(target)
            times[name].append(time.perf_counter() - t0 if own is None else own)
            shutil.rmtree(dest)
    return {name: statistics.median(values) for name, values in times.items()}


def bench_archive(label, data, work, floor):
    path = os.path.join(work, label + ".tgz")
    with open(path, "wb") as fh:
        fh.write(data)

    def with_tarfile(d):
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
            tar.extractall(d, filter="data")

    runs = {"quillet_core": lambda d: qc.extract_tarball(data, d) and None, "tarfile (filter='data')": with_tarfile}
    for tool in ("tar", "bsdtar"):
        exe = shutil.which(tool)
        if exe:
            def run_tool(d, exe=exe):
                os.mkdir(d)
                subprocess.run([exe, "-xzf", path, "-C", d], check=True)
            runs[f"{tool} -xzf"] = run_tool
    if floor:
        def run_floor(d):
            return float(subprocess.run([floor, path, d], check=True, capture_output=True, text=True).stdout)

        runs["floor (ISA-L inflate + C write loop)"] = run_floor
        runs["  floor: inflate and read only"] = lambda d: run_floor("-")
    rows = timed(work, runs)
    ours = rows["quillet_core"]
    print(f"\n{label}: {len(data) / 1e6:.2f} MB compressed")
    print(f"  {'extractor':40} {'ms':>9} {'vs ours':>8}")
    for name, seconds in rows.items():
        print(f"  {name:40} {seconds * 1e3:9.2f} {seconds / ours:7.2f}x")
    return rows


ARCHIVES = (("(a) 2,000 small files", small_files_archive),
            ("(c) package-shaped, 5,700 files", package_archive),
            ("(b) one 40 MB file", big_file_archive),
            ("(b2) one 40 MB file, random bytes", random_file_archive))


def main():
    work = work_folder()
    try:
        floor = build_floor(work)
        for label, make in ARCHIVES:
            bench_archive(label, make(), work, floor)
    finally:
        shutil.rmtree(work)


def measure():
    """Rows for bench/run: (workload, ours, {peer: value}, floor, unit), in ms."""
    work = work_folder()
    table = []
    try:
        floor = build_floor(work)
        for label, make in ARCHIVES:
            rows = bench_archive("extract_tarball, " + label, make(), work, floor)
            peers = {name: rows[name] * 1e3 for name in rows
                     if name not in ("quillet_core",) and not name.startswith(("floor", "  floor"))}
            floor_ms = rows.get("floor (ISA-L inflate + C write loop)")
            table.append(("extract_tarball, " + label, rows["quillet_core"] * 1e3, peers, floor_ms and floor_ms * 1e3, "ms"))
    finally:
        shutil.rmtree(work)
    return table


if __name__ == "__main__":
    sys.exit(main())
