"""resolve_version against what a Python user would otherwise write.

Peers (pip install packaging semver):
  packaging  max(SpecifierSet(spec).filter(available), key=Version)
  semver     parse each entry (skipping the unparsable), keep releases that
             match every term with Version.match, take max
  semver cmp the tightest semver loop: parse each entry, compare it with
             bounds parsed once (low <= v < high), take max

Lists: random published versions (about a tenth pre-releases, shuffled) of
100, 3,000 and 100,000 entries, and one list shaped like the history of a
large, busy JavaScript package: 3,485 versions in publication order, most of
them canary, beta and rc pre-releases. Also measured against a floor, an
extension function (bench/floor_calls.c) that fetches each item, views its
UTF-8 and stores the view, and nothing else: the cost of turning the Python
list into native strings, alone (a range that does not parse makes
resolve_version convert the list and return at once), and the whole call on
random lists of 3,000 and 300,000 entries (the longer one is resolved with
the lock released, its texts copied as they are converted).

Last, the longest time one call holds the interpreter lock on a hostile
input: 200 versions and a range of 32 terms, each with some 100 KB of
pre-release tag. A thread that runs Python code meanwhile measures the
longest stretch in which it could not run; its floor is the same measure
around a sleep as long as the call, where only the system's scheduling
keeps that thread from running.

Run: python bench/bench_version.py
"""

import random
import statistics
import sys
import threading
import time
import timeit

from floors import floor_calls
from quillet_core import resolve_version

try:
    from packaging.specifiers import SpecifierSet
    from packaging.version import Version as PackagingVersion
except ImportError:  # pragma: no cover - a peer is optional
    SpecifierSet = None
try:
    import semver
except ImportError:  # pragma: no cover
    semver = None


def random_versions(count, seed):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        text = f"{rng.randrange(20)}.{rng.randrange(30)}.{rng.randrange(40)}"
        if rng.random() < 0.1:
            text += f"-{rng.choice(['alpha', 'beta', 'rc'])}.{rng.randrange(12)}"
        out.append(text)
    return out


def busy_package_versions(total=3485, seed=7):
    """Publication order of a large framework: majors 1..14, a handful of
    minors each, a few stable patches per minor and long runs of canaries
    (plus betas and rcs) ahead of each release; about four in five entries
    are pre-releases."""
    rng = random.Random(seed)
    out = []
    major = 1
    while len(out) < total:
        for minor in range(rng.randrange(3, 6)):
            for patch in range(rng.randrange(1, 8)):
                version = f"{major}.{minor}.{patch}"
                for n in range(rng.randrange(0, 60)):
                    out.append(f"{version}-canary.{n}")
                if patch == 0 and rng.random() < 0.5:
                    out += [f"{version}-beta.{n}" for n in range(rng.randrange(1, 5))]
                    out += [f"{version}-rc.{n}" for n in range(rng.randrange(1, 4))]
                out.append(version)
        major += 1
    return out[:total]


def packaging_resolve(available, spec):
    return max(spec.filter(available), key=PackagingVersion, default=None)


def semver_best(available, accepts):
    """The greatest release in `available` that `accepts`, as a semver user writes it."""
    best = None
    for text in available:
        try:
            version = semver.Version.parse(text)
        except ValueError:
            continue
        if version.prerelease is None and accepts(version):
            if best is None or version > best:
                best = version
    return None if best is None else str(best)


def semver_resolve(available, terms):
    return semver_best(available, lambda version: all(version.match(term) for term in terms))


def semver_compare_resolve(available, low, high):
    return semver_best(available, lambda version: low <= version and (high is None or version < high))


def bounds(terms):
    """(low, high) semver Versions for [">=low"] or [">=low", "<high"]."""
    low = semver.Version.parse(terms[0][2:])
    high = semver.Version.parse(terms[1][1:]) if len(terms) > 1 else None
    return low, high


def per_call(function, budget=0.3):
    """Seconds per call: the best of five runs of at least `budget` seconds."""
    timer = timeit.Timer(function)
    number, elapsed = timer.autorange()
    number = max(1, int(number * budget / max(elapsed, 1e-9)))
    return min(timer.repeat(repeat=5 if number > 1 else 3, number=number)) / number


def ns_per_entry(available, range_text, rounds=9):
    """Median ns per entry of resolve_version(available, range_text): (ours, floor), interleaved."""
    number = max(1, 300_000 // len(available))
    namespace = {"ours": resolve_version, "floor": floor_calls().view_items, "available": available,
                 "range_text": range_text}
    statements = {"ours": "ours(available, range_text)", "floor": "floor(available)"}
    samples = {name: [] for name in statements}
    for _ in range(rounds):
        for name, statement in statements.items():
            best = min(timeit.repeat(statement, globals=namespace, number=number, repeat=3))
            samples[name].append(best / number / len(available) * 1e9)
    return statistics.median(samples["ours"]), statistics.median(samples["floor"])


def conversion_ns_per_entry(available):
    """ns per entry of converting `available` alone: (ours, floor)."""
    return ns_per_entry(available, "not a range")


def hostile_lists():
    """200 versions and 32 terms, each with some 100 KB of pre-release tag of
    one-digit identifiers: every version is compared with every term."""
    tag = "1." * 50_000
    return [f"1.0.0-{tag}{i}" for i in range(100, 300)], ", ".join(f">=1.0.0-{tag}{t}" for t in range(32))


def longest_lock_hold(call):
    """Seconds: the longest stretch during `call` in which another thread
    could not run Python code (switches forced every 0.1 ms meanwhile)."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    stop = threading.Event()
    longest = []

    def tick():
        last = time.perf_counter()
        gap = 0.0
        while not stop.is_set():
            now = time.perf_counter()
            gap = max(gap, now - last)
            last = now
        longest.append(gap)

    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.05)
    try:
        call()
    finally:
        stop.set()
        ticker.join()
        sys.setswitchinterval(interval)
    return longest[0]


def hostile_lock_hold(rounds=5):
    """(longest lock hold, the same around a sleep as long, whole call),
    seconds, medians of `rounds` interleaved rounds."""
    available, range_text = hostile_lists()
    holds, sleeps, calls = [], [], []
    for _ in range(rounds):
        start = time.perf_counter()
        holds.append(longest_lock_hold(lambda: resolve_version(available, range_text)))
        calls.append(time.perf_counter() - start)
        sleeps.append(longest_lock_hold(lambda: time.sleep(calls[-1])))
    return statistics.median(holds), statistics.median(sleeps), statistics.median(calls)


# (name, list, our range, packaging specifier, semver terms)
def cases():
    yield "random 100", random_versions(100, 1), "^5.2", ">=5.2,<6", [">=5.2.0", "<6.0.0"]
    yield "random 3,000", random_versions(3000, 2), "^5.2", ">=5.2,<6", [">=5.2.0", "<6.0.0"]
    yield "random 100,000", random_versions(100_000, 3), "^5.2", ">=5.2,<6", [">=5.2.0", "<6.0.0"]
    yield "busy package 3,485", busy_package_versions(), "^9.1.0", ">=9.1.0,<10", [">=9.1.0", "<10.0.0"]
    # Publication order and a range that lets every major through: no entry
    # can be passed over early, each one is parsed in full.
    yield "busy, >=1.0.0", busy_package_versions(), ">=1.0.0", ">=1.0.0", [">=1.0.0"]


def whole_call_cases():
    yield "random 3,000", random_versions(3000, 2), "^5.2"
    yield "random 300,000", random_versions(300_000, 4), "^5.2"


def fmt_time(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:9.1f} us"
    return f"{seconds * 1e3:9.2f} ms"


def main():
    print(f"{'list':<20}{'ours':>12}{'ns/entry':>10}{'convert':>12}"
          f"{'packaging':>13}{'x':>7}{'semver':>13}{'x':>7}{'semver cmp':>13}{'x':>7}")
    for name, available, ours_range, spec_text, terms in cases():
        ours = resolve_version(available, ours_range)
        ours_s = per_call(lambda: resolve_version(available, ours_range))
        convert_s = per_call(lambda: resolve_version(available, "not a range"))
        row = f"{name:<20}{fmt_time(ours_s):>12}{ours_s / len(available) * 1e9:>10.1f}{fmt_time(convert_s):>12}"
        if SpecifierSet is not None:
            spec = SpecifierSet(spec_text)
            assert packaging_resolve(available, spec) == ours, (name, "packaging")
            budget = 0.3 if len(available) < 10_000 else 0.0
            packaging_s = per_call(lambda: packaging_resolve(available, spec), budget)
            row += f"{fmt_time(packaging_s):>13}{packaging_s / ours_s:>7.0f}"
        else:
            row += f"{'(missing)':>13}{'':>7}"
        if semver is not None:
            assert semver_resolve(available, terms) == ours, (name, "semver")
            budget = 0.3 if len(available) < 10_000 else 0.0
            semver_s = per_call(lambda: semver_resolve(available, terms), budget)
            row += f"{fmt_time(semver_s):>13}{semver_s / ours_s:>7.0f}"
            low, high = bounds(terms)
            assert semver_compare_resolve(available, low, high) == ours, (name, "semver cmp")
            compare_s = per_call(lambda: semver_compare_resolve(available, low, high), budget)
            row += f"{fmt_time(compare_s):>13}{compare_s / ours_s:>7.0f}"
        else:
            row += f"{'(missing)':>13}{'':>7}" * 2
        print(row)
    print("x: how many times longer the peer takes; convert: turning the list into native strings alone")
    ours, floor = conversion_ns_per_entry(busy_package_versions())
    print(f"converting the busy list: {ours:.2f} ns an entry, floor {floor:.2f} ns (fetch + UTF-8 view), "
          f"{ours / floor:.2f} times the floor")
    for name, available, ours_range in whole_call_cases():
        ours, floor = ns_per_entry(available, ours_range)
        print(f"whole call, {name} ({ours_range}): {ours:.2f} ns an entry, floor {floor:.2f} ns, "
              f"{ours / floor:.2f} times the floor")
    hold, asleep, call = hostile_lock_hold()
    print(f"200 versions against 32 terms of 100 KB: the lock held at most {hold * 1e3:.2f} ms "
          f"of a {call * 1e3:.0f} ms call (around a sleep as long: {asleep * 1e3:.2f} ms)")
    return 0


def measure():
    """Rows for bench/run: (workload, ours, {peer: value}, floor, unit), in µs."""
    rows = []
    for name, available, ours_range, spec_text, terms in cases():
        if name == "random 100":
            continue
        budget = 0.3 if len(available) < 10_000 else 0.0
        peers = {}
        if SpecifierSet is not None:
            spec = SpecifierSet(spec_text)
            peers["packaging"] = per_call(lambda: packaging_resolve(available, spec), budget) * 1e6
        if semver is not None:
            peers["semver"] = per_call(lambda: semver_resolve(available, terms), budget) * 1e6
        ours = per_call(lambda: resolve_version(available, ours_range)) * 1e6
        rows.append((f"resolve_version, {name} ({ours_range})", ours, peers, None, "µs"))
    ours, floor = conversion_ns_per_entry(busy_package_versions())
    rows.append(("resolve_version, converting the busy list (per entry)", ours, {}, floor, "ns"))
    for name, available, ours_range in whole_call_cases():
        ours, floor = ns_per_entry(available, ours_range)
        rows.append((f"resolve_version, {name} ({ours_range}), whole call (per entry)", ours, {}, floor, "ns"))
    hold, asleep, _ = hostile_lock_hold()
    rows.append(("resolve_version, longest lock hold of one call: 200 versions, 32 terms, 100 KB tags each",
                 hold * 1e3, {}, asleep * 1e3, "ms"))
    return rows


if __name__ == "__main__":
    sys.exit(main())
