"""Call overhead: is_path_allowed with a 5-entry list against the same rule in
pure Python. The floor is the least a correct limited-API C function does for
the same rule (bench/floor_calls.c, built here): positional arguments only,
every item checked and viewed, no binding messages, no typed conversion.
operator.is_ with two arguments shows what any call costs at all.

Calls are timed as statements (no lambda around them), the four routes
interleaved, in several rounds; the figures are medians of the rounds.
"""
import operator
import statistics
import timeit

import quillet_core as qc
from floors import floor_calls

ALLOWED = ["skills/data/**", "config/settings.json", "cache/**", "C:\\work\\out\\**", "logs/app.log"]
REQUEST = "skills/data/sub/x.json"
ROUNDS = 9
NUMBER = 200_000


def is_path_allowed_py(requested_path, allowed_paths):
    request = requested_path.replace("\\", "/")
    if ".." in request:
        return False
    for entry in allowed_paths:
        entry = entry.replace("\\", "/")
        if entry == request:
            return True
        if len(entry) >= 3 and entry.endswith("/**"):
            prefix = entry[:-3]
            if request == prefix or request.startswith(prefix + "/"):
                return True
    return False


def per_call_ns(routes, allowed):
    """Median ns per call of each route (a function of two arguments)."""
    names = {f"f{i}": function for i, function in enumerate(routes.values())}
    namespace = {**names, "r": REQUEST, "a": allowed}
    samples = {name: [] for name in names}
    for _ in range(ROUNDS):
        for name in names:
            best = min(timeit.repeat(f"{name}(r, a)", globals=namespace, number=NUMBER, repeat=3))
            samples[name].append(best / NUMBER * 1e9)
    return {label: statistics.median(samples[name]) for label, name in zip(routes, names)}


def measure():
    floor = floor_calls()
    rows = []
    for shape, allowed in (("list", ALLOWED), ("tuple", tuple(ALLOWED))):
        expected = is_path_allowed_py(REQUEST, allowed)
        assert qc.is_path_allowed(REQUEST, allowed) == floor.is_path_allowed(REQUEST, allowed) == expected
        ns = per_call_ns({"ours": qc.is_path_allowed, "pure Python": is_path_allowed_py,
                          "floor": floor.is_path_allowed, "trivial": operator.is_}, allowed)
        print(f"  {shape}: trivial call (operator.is_) {ns['trivial']:.0f} ns")
        rows.append((f"is_path_allowed, 5-entry {shape} (per call)", ns["ours"], {"pure Python": ns["pure Python"]},
                     ns["floor"], "ns"))
    return rows


def main():
    print(f"{'workload':40} {'ours ns':>8} {'Python ns':>10} {'floor ns':>9} {'ours/floor':>11} {'Python/ours':>12}")
    for name, ours, peers, floor, _unit in measure():
        python = peers["pure Python"]
        print(f"{name:40} {ours:8.0f} {python:10.0f} {floor:9.0f} {ours / floor:11.2f} {python / ours:12.1f}")
    print("floor: the least a correct limited-API C function does (bench/floor_calls.c)")


if __name__ == "__main__":
    main()
