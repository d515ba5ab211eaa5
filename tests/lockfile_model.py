"""A plain-Python statement of the lockfile's canonical text, used as the
reference the native renderer is checked against: lockfile documents as
dicts, their JSON in either record shape, and the two renderings. Numbers
are taken from a table of their texts, not formatted again here."""
import json

ENTRY_KEYS = ("resolved", "integrity", "permissions", "audit_score", "dependencies")


# Audit scores and their canonical text, a case for every branch of the
# number format: plain, plain fraction, exponent either way, the limits.
DOUBLE_TEXTS = [
    (0.0, "0.0"), (-0.0, "-0.0"), (85, "85.0"), (92.0, "92.0"), (100.0, "100.0"),
    (1e15, "1000000000000000.0"), (1e16, "1e+16"), (92.5, "92.5"), (3.25, "3.25"),
    (0.1, "0.1"), (0.5, "0.5"), (0.001234, "0.001234"), (0.00001, "0.00001"), (1e-6, "1e-6"),
    (1e-7, "1e-7"), (1.5e-7, "1.5e-7"), (-2.5, "-2.5"), (123456789012.34567, "123456789012.34567"),
    (1.7976931348623157e308, "1.7976931348623157e+308"), (5e-324, "5e-324"),
    (2.0 ** 64, "1.8446744073709552e+19"), (9007199254740993, "9007199254740992.0"),
]
_DOUBLE_TEXT = {repr(float(score)): text for score, text in DOUBLE_TEXTS}


def _string(text):
    return json.dumps(text, ensure_ascii=False)


def render(lockfile, indented=False):
    """The canonical text of a lockfile given as plain dicts (absent = None)."""
    def value(v, depth):
        if isinstance(v, Obj):
            return container("{", "}", [(_string(k) + (": " if indented else ":"), x) for k, x in v.items], depth)
        if isinstance(v, list):
            return container("[", "]", [("", x) for x in v], depth)
        if v is None:
            return "null"
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, int):
            return str(v)
        if isinstance(v, float):
            return _DOUBLE_TEXT[repr(v)]
        return _string(v)

    def container(open_, close, members, depth):
        if not members:
            return open_ + close
        if not indented:
            return open_ + ",".join(prefix + value(x, depth + 1) for prefix, x in members) + close
        pad = "\n" + "  " * (depth + 1)
        inner = ",".join(pad + prefix + value(x, depth + 1) for prefix, x in members)
        return open_ + inner + "\n" + "  " * depth + close

    return value(_document(lockfile), 0)


class Obj:
    def __init__(self, items):
        self.items = items


def _by_bytes(mapping):
    return sorted(mapping.items(), key=lambda kv: kv[0].encode())


def _document(lockfile):
    def permissions(p):
        network = p.get("network")
        filesystem = p.get("filesystem")
        return Obj([
            ("network", None if network is None else Obj([("outbound", network.get("outbound"))])),
            ("filesystem", None if filesystem is None
             else Obj([("read", filesystem.get("read")), ("write", filesystem.get("write"))])),
            ("subprocess", p.get("subprocess")),
        ])

    def entry(e):
        return Obj([
            ("resolved", e["resolved"]),
            ("integrity", e["integrity"]),
            ("permissions", permissions(e["permissions"])),
            ("audit_score", None if e.get("audit_score") is None else float(e["audit_score"])),
            ("dependencies", Obj(_by_bytes(e.get("dependencies") or {}))),
        ])

    return Obj([
        ("lockfileVersion", lockfile["lockfileVersion"]),
        ("skills", Obj([(name, entry(e)) for name, e in _by_bytes(lockfile["skills"])])),
    ])
