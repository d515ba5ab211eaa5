"""Reading and writing lockfiles with quillet_core against what a Python user
would otherwise write: json.loads, a normaliser giving the same canonical
text, json.dumps; and the same with orjson when it is installed.

Both Python routes are checked to produce exactly our text, and the writing
routes are as safe as ours (temporary file, fsync, rename).

Run: python bench/bench_lockfile.py
"""
import base64
import json
import os
import random
import re
import tempfile
import time

import quillet_core as qc

try:
    import orjson
except ImportError:  # the orjson column is left out
    orjson = None

SIZES = (10, 1_000, 20_000)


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


# ---- timing -------------------------------------------------------------------------------

def best_of(function, *args, budget=1.0, at_most=50):
    """The fastest of several runs, in seconds."""
    times = []
    start = time.perf_counter()
    while len(times) < at_most and (len(times) < 3 or time.perf_counter() - start < budget):
        t0 = time.perf_counter()
        function(*args)
        times.append(time.perf_counter() - t0)
    return min(times)


def plain_read(path):
    with open(path, "rb") as f:
        f.read()


def plain_write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def collect():
    """(skills, bytes, op, ours, json, orjson or None, plain file I/O), seconds."""
    workdir = tempfile.mkdtemp(prefix="bench-lockfile-")
    path = os.path.join(workdir, "quillet.lock")
    rows = []
    for count in SIZES:
        document = make_lockfile(count)
        content = json.dumps(document)              # what a caller hands to write_lockfile
        qc.write_lockfile(path, content)
        on_disk = open(path, "rb").read()
        expected = qc.read_lockfile(path)
        # Every route must give exactly our text.
        assert json_read(path) == expected
        json_write(path + ".json", content)
        assert open(path + ".json", "rb").read() == on_disk
        if orjson:
            assert orjson_read(path) == expected
            orjson_write(path + ".orjson", content)
            assert open(path + ".orjson", "rb").read() == on_disk

        for op, ours, theirs_json, theirs_orjson, plain in (
            ("read", (qc.read_lockfile, path), (json_read, path), (orjson_read, path), (plain_read, path)),
            ("write", (qc.write_lockfile, path, content), (json_write, path, content),
             (orjson_write, path, content), (plain_write, path + ".plain", on_disk)),
        ):
            t_ours = best_of(*ours)
            t_json = best_of(*theirs_json)
            t_orjson = best_of(*theirs_orjson) if orjson else None
            t_plain = best_of(*plain)
            rows.append((count, len(on_disk), op, t_ours, t_json, t_orjson, t_plain))
            qc.write_lockfile(path, content)
    for name in os.listdir(workdir):
        os.unlink(os.path.join(workdir, name))
    os.rmdir(workdir)
    return rows


def measure():
    """Rows for bench/run: (workload, ours, {peer: value}, floor, unit), in ms."""
    table = []
    for count, size, op, ours, js, oj, plain in collect():
        peers = {"json + normaliser": js * 1e3}
        if oj is not None:
            peers["orjson + normaliser"] = oj * 1e3
        table.append((f"{op}_lockfile, {count:,} skills ({size / 1e6:.1f} MB)", ours * 1e3, peers, plain * 1e3, "ms"))
    return table


def main():
    rows = collect()
    print(f"{'skills':>7} {'bytes':>10} {'op':>5} {'quillet ms':>11} {'json ms':>9} {'orjson ms':>10} "
          f"{'file I/O ms':>11} {'x json':>7} {'x orjson':>8}")
    for count, size, op, ours, js, oj, plain in rows:
        oj_text = f"{oj * 1e3:10.3f}" if oj is not None else f"{'-':>10}"
        oj_ratio = f"{oj / ours:8.1f}" if oj is not None else f"{'-':>8}"
        print(f"{count:>7} {size:>10} {op:>5} {ours * 1e3:11.3f} {js * 1e3:9.3f} {oj_text} {plain * 1e3:11.3f} "
              f"{js / ours:7.1f} {oj_ratio}")


if __name__ == "__main__":
    main()
