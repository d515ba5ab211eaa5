"""Parallel installs from Python threads.

Package archives of 2,000 small files (the archive of bench_extract (a)),
each extracted into a fresh folder on /dev/shm, and buffers of 10 MB
verified, by a ThreadPoolExecutor of 1, 2, 4 and os.cpu_count() threads:
quillet_core against tarfile (filter='data') and hashlib.sha512 + base64 in
the same pool. Prints throughput per thread count, the speed-up over one
thread, and that speed-up as a share of the ideal (the thread count, while
it does not exceed the cores).

The floor for extraction is the C floor of bench_extract (ISA-L inflate and
a plain write loop) run as separate processes: one a job from the same
pool, and, as a pool of processes would, as many processes as threads,
each extracting its share of the jobs in turn. Nothing is shared between
them in user space, and the second shares no process state at all (no
descriptor table, no address space), so its speed-up is what the machine
and its kernel allow at that moment (file creation on one tmpfs, and
whatever else runs on a shared machine).

Every thread count and route runs once a round, several rounds; figures
are medians. Folders are removed between runs, outside the timing.

Run: python bench/bench_threads.py
"""
import base64
import hashlib
import io
import os
import random
import shutil
import statistics
import subprocess
import sys
import tarfile
import time
from concurrent.futures import ThreadPoolExecutor

import quillet_core as qc
from bench_extract import build_floor, small_files_archive

ARCHIVES = 32
FLOOR_PROCESSES = "floor (C floor, as many processes as threads)"
SHORT = {"floor (C floor, one process each)": "floor one a job", FLOOR_PROCESSES: "floor processes"}
PEER_ARCHIVES = 8  # tarfile takes ten times as long an archive
BUFFERS = 32
BUFFER_SIZE = 10 << 20
EXTRACTION_ROUNDS = 3
INTEGRITY_ROUNDS = 7


def thread_counts():
    cores = os.cpu_count() or 1
    return sorted({1, 2, 4, cores})


def scratch_root():
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    root = os.path.join(base or "/tmp", f"quillet-bench-threads-{os.getpid()}")
    os.makedirs(root)
    return root


def wall_time(pool, job, count):
    t0 = time.perf_counter()
    for _ in pool.map(job, range(count)):
        pass
    return time.perf_counter() - t0


def throughputs(counts, routes, run, rounds):
    """{(route, threads): jobs per second}; routes: {name: (job, jobs)}.
    `run(pool, job, jobs)` times one run. Each round runs every thread count
    and every route once, so that a change in the machine's load falls on
    all of them alike."""
    seconds = {(route, k): [] for route in routes for k in counts}
    pools = {k: ThreadPoolExecutor(k) for k in counts}
    try:
        for _ in range(rounds):
            for k in counts:
                for route, (job, jobs) in routes.items():
                    seconds[route, k].append(run(pools[k], job, jobs))
    finally:
        for pool in pools.values():
            pool.shutdown()
    return {(route, k): routes[route][1] / statistics.median(times) for (route, k), times in seconds.items()}


def bench_extraction(counts, root):
    data = small_files_archive()
    archive_path = os.path.join(root, "package.tgz")
    with open(archive_path, "wb") as fh:
        fh.write(data)
    floor = build_floor(root)

    def ours(dest):
        qc.extract_tarball(data, dest)

    def peer(dest):
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
            archive.extractall(dest, filter="data")

    def floor_process(dest):
        subprocess.run([floor, archive_path, dest], check=True, capture_output=True)

    def floor_processes(dests, processes):
        """As many floor processes as threads, each extracting its share in turn."""
        shares = [dests[i::processes] for i in range(processes)]
        running = [subprocess.Popen([floor, archive_path, *share], stdout=subprocess.DEVNULL) for share in shares]
        for process in running:
            if process.wait():
                raise subprocess.CalledProcessError(process.returncode, floor)

    routes = {"quillet_core": (ours, ARCHIVES), "tarfile (filter='data')": (peer, PEER_ARCHIVES)}
    if floor:
        routes["floor (C floor, one process each)"] = (floor_process, ARCHIVES)
        routes[FLOOR_PROCESSES] = (floor_processes, ARCHIVES)

    def run(pool, extract, jobs):
        work = os.path.join(root, "run")
        os.makedirs(work)
        dests = [os.path.join(work, str(i)) for i in range(jobs)]
        if extract is floor_processes:
            t0 = time.perf_counter()
            extract(dests, pool._max_workers)
            elapsed = time.perf_counter() - t0
        else:
            elapsed = wall_time(pool, lambda i: extract(dests[i]), jobs)
        shutil.rmtree(work)
        return elapsed

    return throughputs(counts, routes, run, EXTRACTION_ROUNDS)


def bench_integrity(counts):
    buffers = [random.Random(i).randbytes(BUFFER_SIZE) for i in range(BUFFERS)]
    expected = ["sha512-" + base64.b64encode(hashlib.sha512(b).digest()).decode() for b in buffers]

    def ours(i):
        qc.verify_integrity(buffers[i], expected[i])

    def peer(i):
        if "sha512-" + base64.b64encode(hashlib.sha512(buffers[i]).digest()).decode() != expected[i]:
            raise ValueError("mismatch")

    routes = {"quillet_core": (ours, BUFFERS), "hashlib.sha512 + base64": (peer, BUFFERS)}
    return throughputs(counts, routes, wall_time, INTEGRITY_ROUNDS)


def table(title, throughput, counts):
    """Rows of (threads, {route: (jobs per second, speed-up)}), printed."""
    cores = os.cpu_count() or 1
    routes = list(dict.fromkeys(route for route, _ in throughput))
    print(f"\n{title}: jobs per second, speed-up over 1 thread, share of the ideal speed-up")
    for number, route in enumerate(routes, 1):
        print(f"  ({number}) {route}")
    print(f"  {'threads':>7}" + "".join(f"  {f'({n})':>26}" for n in range(1, len(routes) + 1)))
    rows = []
    for k in counts:
        cells = {}
        line = f"  {k:>7}"
        for route in routes:
            rate = throughput[route, k]
            speedup = rate / throughput[route, 1]
            cells[route] = (rate, speedup)
            line += f"  {rate:10.1f} {speedup:6.2f}x {speedup / min(k, cores):6.0%}"
        print(line)
        rows.append((k, cells))
    return rows


def measure():
    """Rows for bench/run: wall time per archive or buffer, in ms, per thread count."""
    counts = thread_counts()
    root = scratch_root()
    try:
        extraction = table("extract_tarball, archives of 2,000 files", bench_extraction(counts, root), counts)
    finally:
        shutil.rmtree(root)
    integrity = table("verify_integrity, buffers of 10 MB", bench_integrity(counts), counts)
    cores = os.cpu_count() or 1
    rows = []
    for label, results in (("parallel extract_tarball, 2,000 files", extraction),
                           ("parallel verify_integrity, 10 MB", integrity)):
        for k, cells in results:
            ours_speedup = cells["quillet_core"][1]
            speedups = "; ".join(f"{SHORT.get(name, name.split()[0])} {speedup:.2f}"
                                 for name, (_, speedup) in cells.items())
            against_floor = (f"; ours / floor processes {ours_speedup / cells[FLOOR_PROCESSES][1]:.2f}"
                             if FLOOR_PROCESSES in cells else "")
            workload = (f"{label}, {k} thread{'s' if k > 1 else ''}, ms per job (speed-up {speedups}; "
                        f"ours {ours_speedup / min(k, cores):.0%} of ideal{against_floor})")
            peers = {name: 1e3 / rate for name, (rate, _) in cells.items()
                     if name != "quillet_core" and not name.startswith("floor")}
            # The floor beside ours: the pool of processes, where there is one.
            floor = next((1e3 / rate for name, (rate, _) in sorted(cells.items(), key=lambda c: c[0] != FLOOR_PROCESSES)
                          if name.startswith("floor")), None)
            rows.append((workload, 1e3 / cells["quillet_core"][0], peers, floor, "ms"))
    return rows


def main():
    print(f"{os.cpu_count()} cores; figures are medians of interleaved rounds")
    measure()
    return 0


if __name__ == "__main__":
    sys.exit(main())
