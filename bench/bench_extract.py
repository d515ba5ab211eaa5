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


def npm_order(path):
    """The order npm lists a package's files in: by extension, then by file
    name, then by path, so that like files sit together for the compressor
    and consecutive files are nearly always in different folders."""
    base = path.rsplit("/", 1)[-1]
    ext = base[base.rfind("."):] if "." in base[1:] else ""
    return (ext.lower(), base.lower(), path.lower())


def npm_archive(files, rng):
    """A package archive as npm writes one: regular files only (no folder
    members), listed in npm_order. `files`: {path below package/: size}."""
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz_$", k=rng.randint(2, 10))) for _ in range(800)]
    punct = [b"(", b")", b"{", b"}", b";\n", b" = ", b".", b", ", b" => ", b"return ", b"\n  "]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for path in sorted(files, key=npm_order):
            size = files[path]
            parts = []
            while sum(map(len, parts)) < size:
                parts.append(rng.choice(words) + rng.choice(punct))
            info = tarfile.TarInfo("package/" + path)
            data = b"".join(parts)[:size]
            info.size = len(data)
            info.mtime = 499162500
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def date_fns_archive():
    """Shaped like npm's date-fns 2.30.0: 5,722 files in 2,095 folders, a
    folder per function in four builds (CommonJS, ES modules, and their
    functional forms), per locale and per piece of a locale, most holding
    one to five small files, listed by name as npm lists them."""
    rng = random.Random(11)
    name = lambda: "".join(rng.choice(["add", "sub", "get", "set", "is", "start", "end", "of", "Days", "Week",
                                       "Month", "ISO", "Year", "Hours", "Interval", "Locale", "Format",
                                       "Difference", "In", "Business", "Quarter"]) for _ in range(rng.randint(2, 4)))
    functions = sorted({name() for _ in range(400)})[:250]
    locales = sorted({f"{rng.choice('abcdefghijklmnopqrstuvwxyz')}{rng.choice('abcdefghijklmnopqrstuvwxyz')}"
                      f"{rng.choice(['', '-AU', '-CA', '-GB', '-US', '-IN', '-BR', '-CN', '-TW', '-CH'])}"
                      for _ in range(200)})[:75]
    helpers = sorted({"_" + name() for _ in range(40)})[:18]
    pieces = ["formatDistance", "formatLong", "formatRelative", "localize", "match"]
    files = {}
    js = lambda: min(int(rng.lognormvariate(7.3, 0.7)), 40_000)
    small = lambda: rng.randint(60, 400)

    def module(folder, build, code, extra, extra_size):
        """A module's folder: its code, types and package file, and in the
        CommonJS build a Flow stub and one more file."""
        files[folder + "index.js"] = code()
        files[folder + "index.d.ts"] = small()
        files[folder + "package.json"] = small()
        if not build:
            files[folder + "index.js.flow"] = small()
            files[folder + extra] = extra_size()

    for build in ("", "esm/"):
        for fn in functions:
            for fp in ("", "fp/"):
                module(f"{build}{fp}{fn}/", build, js, "index.cjs.map", js)
        for helper in helpers:
            files[f"{build}_lib/{helper}/index.js"] = js()
        for locale in locales:
            folder = f"{build}locale/{locale}/"
            module(folder, build, small, "snapshot.md", lambda: js() * 4)
            for piece in pieces:
                files[f"{folder}_lib/{piece}/index.js"] = js()
    for top in ("CHANGELOG.md", "LICENSE.md", "README.md", "package.json", "typings.d.ts", "index.js",
                "esm/index.js", "fp/index.js", "esm/fp/index.js", "locale/index.js", "esm/locale/index.js",
                "docs/index.js", "docs/i18n.md", "docs/fp.md", "docs/img/logo.svg"):
        files[top] = js()
    # Filled up to the package's count in folders that are there already.
    for folder in [f"esm/{fp}{fn}/" for fp in ("", "fp/") for fn in functions][:5722 - len(files)]:
        files[folder + "index.js.flow"] = small()
    assert len(files) == 5722
    return npm_archive(files, rng)


def lodash_archive():
    """Shaped like npm's lodash 4.17.21: 1,054 files, about 640 in the
    package's top folder and the rest in fp/, most of fp's named as a top
    one, listed by name as npm lists them."""
    rng = random.Random(12)
    stem = lambda: "".join(rng.choice(["base", "get", "set", "is", "to", "array", "map", "cache", "clone", "each",
                                       "key", "value", "by", "with", "index", "of", "create", "stack", "hash",
                                       "flat", "pick", "sort", "uniq", "zip", "merge", "assign", "find"])
                           for _ in range(rng.randint(1, 3)))
    tops = {"lodash.js": 544_000, "core.js": 114_000, "lodash.min.js": 73_000, "core.min.js": 12_800,
            "fp/_baseConvert.js": 16_000, "fp/_mapping.js": 10_000, "fp/placeholder.js": 100,
            "package.json": 1_200, "README.md": 1_100, "LICENSE": 1_900, "fp.js": 100,
            "string.js": 800, "array.js": 2_400, "collection.js": 1_000, "object.js": 2_600}
    public = sorted({stem() for _ in range(700)} - {"array", "string", "object", "collection"})[:300]
    internal = sorted({"_" + stem() for _ in range(900)})[:330]
    files = {f"{n}.js": min(int(rng.lognormvariate(6.3, 0.6)), 8_000) for n in public + internal}
    files.update({f"fp/{n}.js": rng.randint(120, 200) for n in public})
    files.update(tops)
    # fp's own names (aliases) fill it up to the package's count.
    aliases = sorted({stem() + "All" for _ in range(300)} - set(public))[:1054 - len(files)]
    files.update({f"fp/{n}.js": rng.randint(120, 200) for n in aliases})
    assert len(files) == 1054
    return npm_archive(files, rng)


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
            ("(d) date-fns-shaped, 5,722 files in 2,095 folders, npm order", date_fns_archive),
            ("(e) lodash-shaped, 1,054 files, npm order", lodash_archive),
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
