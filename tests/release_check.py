"""Uses an installed quillet_core as a user would and prints what it got, as JSON.

test_release.py runs it with the interpreter of a fresh virtual environment,
sometimes in a mount namespace where the system's ISA-L, libcrypto and
simdjson are hidden: usage `release_check.py WORK_DIR INTEGRITY`, with WORK_DIR holding
package.tgz and lock_input.json. Results are compared with those of the
module under test, so this script asserts nothing itself.
"""
import ctypes
import json
import os
import sys

SYSTEM_SONAMES = ("libisal.so.2", "libcrypto.so.3", "libsimdjson.so.14")


def loadable(soname):
    try:
        ctypes.CDLL(soname)
    except OSError:
        return False
    return True


def mapped_libraries():
    """The ISA-L, libcrypto and simdjson files this process has mapped."""
    with open("/proc/self/maps") as maps:
        paths = {line.split(maxsplit=5)[-1].strip() for line in maps if "/" in line}
    return sorted(p for p in paths if os.path.basename(p).startswith(("libisal", "libcrypto", "libsimdjson")))


def main():
    work, integrity = sys.argv[1], sys.argv[2]
    report = {"loadable": {soname: loadable(soname) for soname in SYSTEM_SONAMES}}

    import quillet_core as qc

    report["module"] = qc.__file__
    with open(os.path.join(work, "package.tgz"), "rb") as f:
        data = f.read()
    report["integrity"] = qc.verify_integrity(data, integrity)
    try:
        qc.verify_integrity(data + b"!", integrity)
    except ValueError as mismatch:
        report["mismatch"] = str(mismatch)
    report["extracted"] = qc.extract_tarball(data, os.path.join(work, "dest"))

    lock = os.path.join(work, "skills.lock")
    with open(os.path.join(work, "lock_input.json")) as f:
        qc.write_lockfile(lock, f.read())
    report["lockfile"] = qc.read_lockfile(lock)

    report["mapped"] = mapped_libraries()
    print(json.dumps(report))


if __name__ == "__main__":
    main()
