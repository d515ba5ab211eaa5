"""Reading and writing lockfiles with quillet_core against what a Python user
would otherwise write: json.loads, a normaliser giving the same canonical
text, json.dumps; and the same with orjson when it is installed.

Both Python routes are checked to produce exactly our text, and the writing
routes are as safe as ours (temporary file, fsync, rename).

Floors: for reading, pysimdjson's parse of the file's bytes already in
memory (a SIMD JSON parser building its tape, no Python objects); for
writing, the same parse of the caller's text plus a small C program built
here (floor_lockfile_write.c) that stores the same bytes by the same steps
as the module: an unnamed temporary file, write, fsync, link, rename, fsync
of the folder. The Python routes run up to 20,000 skills only (at 200,000
they take seconds a round).

Run: python bench/bench_lockfile.py [FOLDER]   (default /dev/shm)
"""
import base64
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

import quillet_core as qc

try:
    import orjson
except ImportError:  # the orjson column is left out
    orjson = None
try:
    import simdjson
except ImportError:  # the read floor is left out
    simdjson = None

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (10, 1_000, 20_000, 200_000)
PEER_SIZES = (10, 1_000, 20_000)
ROUNDS = 9


# ---- realistic lockfiles ---------------------------------------------------------

def make_lockfile(count, seed=7):
    rng = random.Random(seed)
    skills = {}
    for i in range(count):
        name = f"@team-{i % 37}/skill-{i:05d}" if i % 3 == 0 else f"skill-{i:05d}"
        version = f"{rng.randint(0, 9)}.{rng.randint(0, 40)}.{rng.randint(0, 20)}"
        permissions = {}
        if rng.random() < 0.7:
            permissions["network"] = {"outbound": [f"api.service-{rng.randint(0, 99)}.test", "*.cdn.example.test"]}
        if rng.random() < 0.6:
            permissions["filesystem"] = {"read": ["skills/data/**", "config/settings.json"],
                                         "write": ["skills/cache/**"] if rng.random() < 0.5 else None}
        if rng.random() < 0.5:
            permissions["subprocess"] = rng.random() < 0.3
        entry = {
            "resolved": f"https://registry.quillet.test/{name}/-/{name.rsplit('/', 1)[-1]}-{version}.tgz",
            "integrity": "sha512-" + base64.b64encode(rng.randbytes(64)).decode(),
            "permissions": permissions,
            "audit_score": round(rng.uniform(40, 100), 1) if rng.random() < 0.8 else None,
            "dependencies": {f"skill-{rng.randrange(max(count, 1)):05d}": f"^{rng.randint(0, 5)}.{rng.randint(0, 9)}.0"
                             for _ in range(rng.randint(0, 5))},
        }
        skills[name] = entry
    names = list(skills)
    rng.shuffle(names)  # as a program might hand them over
    return {"lockfileVersion": 1, "skills": {n: skills[n] for n in names}}


# ---- the Python routes ---------------------------------------------------------------

_MARK = re.compile(r'"\\u0000F([^"\\]*)\\u0000"')


def _format_double(x):
    """The canonical double format, for the few values whose repr differs."""
    from decimal import Decimal
    sign = "-" if str(x).startswith("-") else ""
    digits_tuple, exponent = Decimal(repr(abs(x))).normalize().as_tuple()[1:]
    digits = "".join(map(str, digits_tuple))
    e = len(digits) - 1 + exponent
    if -5 <= e <= -1:
        return sign + "0." + "0" * (-e - 1) + digits
    return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + ("-" if e < 0 else "+") + str(abs(e))


def _score(value, fix_repr):
    if value is None:
        return None
    value = float(value)
    if fix_repr and "e-0" in repr(value):  # json writes 1e-07 where the lockfile has 1e-7
        return "\0F" + _format_double(value) + "\0"
    return value


def normalise(document, fix_repr=True):
    """The canonical document: fixed key order, absent as None, skills and
    dependencies in code point order (the same as UTF-8 byte order). Object
    form only, and no checking of types: a fair lower bound on the work."""
    skills = document["skills"]
    out = {}
    for name in sorted(skills):
        entry = skills[name]
        p = entry["permissions"]
        network, filesystem = p.get("network"), p.get("filesystem")
        out[name] = {
            "resolved": entry["resolved"],
            "integrity": entry["integrity"],
            "permissions": {
                "network": None if network is None else {"outbound": network.get("outbound")},
                "filesystem": None if filesystem is None else {"read": filesystem.get("read"),
                                                               "write": filesystem.get("write")},
                "subprocess": p.get("subprocess"),
            },
            "audit_score": _score(entry.get("audit_score"), fix_repr),
            "dependencies": dict(sorted((entry.get("dependencies") or {}).items())),
        }
    return {"lockfileVersion": document["lockfileVersion"], "skills": out}


def _unmark(text):
    return _MARK.sub(r"\1", text) if "\\u0000F" in text else text


def json_read(path):
    with open(path, encoding="utf-8") as f:
        document = json.loads(f.read())
    return _unmark(json.dumps(normalise(document), ensure_ascii=False, separators=(",", ":")))


def json_write(path, content):
    text = _unmark(json.dumps(normalise(json.loads(content)), ensure_ascii=False, indent=2)) + "\n"
    _replace(path, text.encode())


def orjson_read(path):
    with open(path, "rb") as f:
        document = orjson.loads(f.read())
    return orjson.dumps(normalise(document, fix_repr=False)).decode()


def orjson_write(path, content):
    _replace(path, orjson.dumps(normalise(orjson.loads(content), fix_repr=False), option=orjson.OPT_INDENT_2) + b"\n")


def _replace(path, data):
    directory, name = os.path.split(path)
    fd, temp = tempfile.mkstemp(prefix=f".{name}.", dir=directory or ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


# ---- floors --------------------------------------------------------------------------------

def build_write_floor(work):
    """The C program that stores bytes as the module does, or None without a compiler."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        print("no C compiler: the write floor is left out", file=sys.stderr)
        return None
    exe = os.path.join(work, "floor_lockfile_write")
    subprocess.run([cc, "-O2", "-o", exe, os.path.join(HERE, "floor_lockfile_write.c")], check=True)
    return exe


def write_floor_times(exe, data_path, target, rounds):
    out = subprocess.run([exe, data_path, target, str(rounds)], check=True, capture_output=True, text=True).stdout
    return [float(line) for line in out.split()]


def simdjson_parser():
    if simdjson is None:
        print("pysimdjson is not installed: the read floor is left out (pip install '.[bench]')", file=sys.stderr)
        return None
    return simdjson.Parser()


def simdjson_parse(parser, data):
    document = parser.parse(data)
    del document  # the parser is reused only once its document is gone


# ---- timing -------------------------------------------------------------------------------

def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def timed(function, *args, repeat=3):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        function(*args)
        times.append(time.perf_counter() - t0)
    return times


def collect(workdir=None, rounds=ROUNDS):
    """Per size and operation: (skills, bytes, op, ours, {peer: seconds}, floor or None).

    Every value is the median of `rounds` interleaved rounds, each of which
    runs ours, every peer and the floor a few times in turn, so that a
    slow moment of a shared machine falls on all of them alike."""
    workdir = tempfile.mkdtemp(prefix="bench-lockfile-", dir=workdir or default_folder())
    path = os.path.join(workdir, "quillet.lock")
    floor_exe = build_write_floor(workdir)
    parser = simdjson_parser()
    rows = []
    try:
        for count in SIZES:
            document = make_lockfile(count)
            content = json.dumps(document)              # what a caller hands to write_lockfile
            content_bytes = content.encode()
            qc.write_lockfile(path, content)
            on_disk = open(path, "rb").read()
            bytes_path = path + ".bytes"
            with open(bytes_path, "wb") as f:
                f.write(on_disk)

            read_peers, write_peers = {}, {}
            if count in PEER_SIZES:
                expected = qc.read_lockfile(path)
                # Every route must give exactly our text.
                assert json_read(path) == expected
                json_write(path + ".json", content)
                assert open(path + ".json", "rb").read() == on_disk
                read_peers["json + normaliser"] = (json_read, path)
                write_peers["json + normaliser"] = (json_write, path + ".json", content)
                if orjson:
                    assert orjson_read(path) == expected
                    orjson_write(path + ".orjson", content)
                    assert open(path + ".orjson", "rb").read() == on_disk
                    read_peers["orjson + normaliser"] = (orjson_read, path)
                    write_peers["orjson + normaliser"] = (orjson_write, path + ".orjson", content)
            samples = {op: {"ours": [], "floor": [], "parse": [], **{name: [] for name in read_peers}}
                       for op in ("read", "write")}
            for _ in range(rounds):
                samples["read"]["ours"] += timed(qc.read_lockfile, path)
                for name, (function, *args) in read_peers.items():
                    samples["read"][name] += timed(function, *args, repeat=1)
                if parser is not None:
                    samples["read"]["floor"] += timed(simdjson_parse, parser, on_disk)
                samples["write"]["ours"] += timed(qc.write_lockfile, path, content)
                for name, (function, *args) in write_peers.items():
                    samples["write"][name] += timed(function, *args, repeat=1)
                if floor_exe:
                    samples["write"]["floor"] += write_floor_times(floor_exe, bytes_path, path + ".floor", 3)
                if parser is not None:
                    samples["write"]["parse"] += timed(simdjson_parse, parser, content_bytes)
            for op, peers in (("read", read_peers), ("write", write_peers)):
                got = samples[op]
                floor = median(got["floor"]) if got["floor"] else None
                if op == "write" and floor is not None:
                    # The write floor reads the caller's text too, or it is left out.
                    floor = floor + median(got["parse"]) if got["parse"] else None
                rows.append((count, len(on_disk), op, median(got["ours"]), {n: median(got[n]) for n in peers}, floor))
    finally:
        shutil.rmtree(workdir)
    return rows


def default_folder():
    """File benchmarks run in memory where the host has a memory file system."""
    return "/dev/shm" if os.path.isdir("/dev/shm") else None


FLOOR_NAMES = {"read": "pysimdjson parse of the bytes",
               "write": "pysimdjson parse of the text + C: O_TMPFILE, write, fsync, link, rename, fsync folder"}


def measure():
    """Rows for bench/run: (workload, ours, {peer: value}, floor, unit), in ms."""
    table = []
    for count, size, op, ours, peers, floor in collect():
        table.append((f"{op}_lockfile, {count:,} skills ({size / 1e6:.1f} MB)", ours * 1e3,
                      {name: value * 1e3 for name, value in peers.items()}, floor and floor * 1e3, "ms"))
    return table


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else None
    rows = collect(folder)
    print(f"medians of {ROUNDS} interleaved rounds in {folder or default_folder() or 'the temporary folder'}")
    print("floors: " + "; ".join(f"{op}: {text}" for op, text in FLOOR_NAMES.items()))
    print(f"{'skills':>7} {'bytes':>10} {'op':>5} {'quillet ms':>11} {'json ms':>9} {'orjson ms':>10} "
          f"{'floor ms':>9} {'x json':>7} {'x orjson':>8} {'/ floor':>8}")
    for count, size, op, ours, peers, floor in rows:
        js, oj = peers.get("json + normaliser"), peers.get("orjson + normaliser")
        js_text = f"{js * 1e3:9.3f}" if js is not None else f"{'-':>9}"
        js_ratio = f"{js / ours:7.1f}" if js is not None else f"{'-':>7}"
        oj_text = f"{oj * 1e3:10.3f}" if oj is not None else f"{'-':>10}"
        oj_ratio = f"{oj / ours:8.1f}" if oj is not None else f"{'-':>8}"
        floor_text = f"{floor * 1e3:9.3f}" if floor else f"{'-':>9}"
        floor_ratio = f"{ours / floor:8.2f}" if floor else f"{'-':>8}"
        print(f"{count:>7} {size:>10} {op:>5} {ours * 1e3:11.3f} {js_text} {oj_text} {floor_text} "
              f"{js_ratio} {oj_ratio} {floor_ratio}")


if __name__ == "__main__":
    main()
