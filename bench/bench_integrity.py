"""verify_integrity against hashlib.sha512 plus base64, and a floor: the same
digest, encoding and comparison in a small C extension (floor_integrity.c,
built here) called with the cheapest convention. 1 KB shows the per-call
cost, 1 MB and 100 MB the hashing itself. Rounds alternate ours, peer and
floor; each figure is the median of the rounds' best times.

Run: python bench/bench_integrity.py
"""
import base64
import hashlib
import importlib.util
import os
import random
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time

import quillet_core as qc

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (1 << 10, 1 << 20, 100 << 20)


def build_floor(work):
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        return None
    library = os.path.join(work, "floor_integrity" + sysconfig.get_config_var("EXT_SUFFIX"))
    subprocess.run([cc, "-O2", "-shared", "-fPIC", "-I", sysconfig.get_paths()["include"], "-o", library,
                    os.path.join(HERE, "floor_integrity.c"), "-lcrypto"], check=True)
    spec = importlib.util.spec_from_file_location("floor_integrity", library)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.verify


def best_per_call(fn, calls, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - t0) / calls)
    return best


def measure_size(size, floor, rounds):
    data = random.Random(size).randbytes(size)
    expected = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
    calls = max(1, (20 << 20) // size) if size < (10 << 20) else 1
    routes = {
        "ours": lambda: qc.verify_integrity(data, expected),
        "hashlib.sha512 + base64": lambda: "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode() == expected,
    }
    if floor:
        assert floor(data, expected) == expected
        routes["floor"] = lambda: floor(data, expected)
    times = {name: [] for name in routes}
    for _ in range(rounds):
        for name, fn in routes.items():
            times[name].append(best_per_call(fn, calls))
    return {name: statistics.median(values) for name, values in times.items()}


def label(size):
    return f"{size >> 20} MB" if size >= 1 << 20 else f"{size >> 10} KB"


def measure():
    """Rows for bench/run: (workload, ours, {peer: value}, floor, unit), in µs."""
    work = tempfile.mkdtemp(prefix="bench-integrity-")
    try:
        floor = build_floor(work)
        rows = []
        for size in SIZES:
            m = measure_size(size, floor, rounds=7 if size < (10 << 20) else 3)
            print(f"  {label(size):>7}: " + ", ".join(f"{k} {v * 1e6:,.2f} µs" for k, v in m.items()))
            rows.append((f"verify_integrity, {label(size)}", m["ours"] * 1e6,
                         {"hashlib.sha512 + base64": m["hashlib.sha512 + base64"] * 1e6}, m.get("floor") and m["floor"] * 1e6,
                         "µs"))
        return rows
    finally:
        shutil.rmtree(work)


def main():
    print(f"{'workload':28} {'ours µs':>10} {'hashlib µs':>11} {'floor µs':>9} {'ours/floor':>10}")
    for workload, ours, peers, floor, _unit in measure():
        peer = peers["hashlib.sha512 + base64"]
        print(f"{workload:28} {ours:10.2f} {peer:11.2f} {floor or 0:9.2f} {ours / floor if floor else 0:10.3f}")


if __name__ == "__main__":
    sys.exit(main())
