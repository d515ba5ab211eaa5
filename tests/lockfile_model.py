"""A plain-Python statement of the lockfile's canonical text, used as the
reference the native renderer is checked against: lockfile documents as
dicts, their JSON in either record shape, and the two renderings."""
import json
import math
from decimal import Decimal

ENTRY_KEYS = ("resolved", "integrity", "permissions", "audit_score", "dependencies")


def format_double(value):
    """Shortest round-trip digits, plain for exponents -5..15, else d.ddde±X."""
    sign = "-" if math.copysign(1.0, value) < 0 else ""
    if value == 0:
        return sign + "0.0"
    digits_tuple, exponent = Decimal(repr(abs(value))).normalize().as_tuple()[1:]
    digits = "".join(map(str, digits_tuple))
    e = len(digits) - 1 + exponent
    n = len(digits)
    if 0 <= e <= 15:
        body = digits + "0" * (e + 1 - n) + ".0" if n <= e + 1 else digits[: e + 1] + "." + digits[e + 1:]
    elif -5 <= e <= -1:
        body = "0." + "0" * (-e - 1) + digits
    else:
        body = digits[0] + ("." + digits[1:] if n > 1 else "") + "e" + ("-" if e < 0 else "+") + str(abs(e))
    return sign + body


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
            return format_double(v)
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
