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
them canary, beta and rc pre-releases. Also measured: the cost of turning the
Python list into native strings, alone (a range that does not parse makes
resolve_version convert the list and return at once), against its floor:
an extension function (bench/floor_calls.c) that fetches each item, views
its UTF-8 and stores the view, and nothing else. Ours also holds each item
(the list may drop it while the lock is released).

Run: python bench/bench_version.py
"""

import random
import statistics
import sys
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


def conversion_ns_per_entry(available, rounds=9, number=1000):
    """Median ns per entry of converting `available`: (ours, floor), interleaved."""
    namespace = {"ours": resolve_version, "floor": floor_calls().view_items, "available": available}
    statements = {"ours": "ours(available, 'not a range')", "floor": "floor(available)"}
    samples = {name: [] for name in statements}
    for _ in range(rounds):
        for name, statement in statements.items():
            best = min(timeit.repeat(statement, globals=namespace, number=number, repeat=3))
            samples[name].append(best / number / len(available) * 1e9)
    return statistics.median(samples["ours"]), statistics.median(samples["floor"])


# (name, list, our range, packaging specifier, semver terms)
def cases():
    yield "random 100", random_versions(100, 1), "^5.2", ">=5.2,<6", [">=5.2.0", "<6.0.0"]
    yield "random 3,000", random_versions(3000, 2), "^5.2", ">=5.2,<6", [">=5.2.0", "<6.0.0"]
    yield "random 100,000", random_versions(100_000, 3), "^5.2", ">=5.2,<6", [">=5.2.0", "<6.0.0"]
    yield "busy package 3,485", busy_package_versions(), "^9.1.0", ">=9.1.0,<10", [">=9.1.0", "<10.0.0"]
    # Publication order and a range that lets every major through: no entry
    # can be passed over early, each one is parsed in full.
    yield "busy, >=1.0.0", busy_package_versions(), ">=1.0.0", ">=1.0.0", [">=1.0.0"]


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
    return rows


if __name__ == "__main__":
    sys.exit(main())
