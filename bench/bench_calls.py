"""Call overhead: is_path_allowed with a 5-entry list against the same rule in
pure Python, with a trivial two-argument builtin call as the floor."""
import operator
import timeit

import quillet_core as qc

ALLOWED = ["skills/data/**", "config/settings.json", "cache/**", "C:\\work\\out\\**", "logs/app.log"]
REQUEST = "skills/data/sub/x.json"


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


def per_call_ns(statement, number=500_000, repeat=5):
    return min(timeit.repeat(statement, number=number, repeat=repeat)) / number * 1e9


def measure():
    assert qc.is_path_allowed(REQUEST, ALLOWED) == is_path_allowed_py(REQUEST, ALLOWED)
    ours = per_call_ns(lambda: qc.is_path_allowed(REQUEST, ALLOWED))
    python = per_call_ns(lambda: is_path_allowed_py(REQUEST, ALLOWED))
    floor = per_call_ns(lambda: operator.is_(REQUEST, ALLOWED))
    return [("is_path_allowed, 5-entry list (per call)", ours, {"pure Python": python}, floor, "ns")]


def main():
    print(f"{'workload':32} {'ours ns':>9} {'pure Python ns':>15} {'floor ns':>9} {'speed-up':>9}")
    for name, ours, peers, floor, _unit in measure():
        python = peers["pure Python"]
        print(f"{name:32} {ours:9.0f} {python:15.0f} {floor:9.0f} {python / ours:8.1f}x")
    print("(the floor is operator.is_ with two arguments, called the same way through a lambda)")


if __name__ == "__main__":
    main()
