"""Calls each of the module's eleven names as a user would and checks what
comes back; prints one line when all is well, stops at the first surprise.
tools/windows-python runs it in bare Windows interpreters, so it needs
nothing but the standard library. Usage: smoke_check.py WORK_DIR"""
import base64
import hashlib
import io
import os
import sys
import tarfile

import quillet_core as qc

NAMES = ["Permissions", "PermissionViolation", "check_permission_budget", "collect_permission_violations",
         "is_domain_allowed", "is_path_allowed", "verify_integrity", "extract_tarball", "resolve_version",
         "read_lockfile", "write_lockfile"]
# Past 4 GiB, so that no 32-bit length or chunk boundary goes unnoticed.
LARGE = 4 * 1024 ** 3 + 12_345


def integrity(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


def package(files):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        for name, data in files.items():
            info = tarfile.TarInfo("package/" + name)
            if isinstance(data, bytes):
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:  # a symbolic link to `data`
                info.type, info.linkname = tarfile.SYMTYPE, data
                archive.addfile(info)
    return buffer.getvalue()


def raised(call):
    try:
        call()
    except Exception as e:
        return type(e), str(e)
    raise AssertionError("no exception")


def main():
    work = sys.argv[1]
    assert qc.__all__ == NAMES, qc.__all__

    budget = qc.Permissions(network_outbound=["*.weather.test"], fs_write=["cache/**"])
    skill = qc.Permissions(network_outbound=["api.weather.test", "evil.test"], subprocess=True)
    assert skill.network_outbound == ["api.weather.test", "evil.test"] and skill.subprocess is True
    assert raised(lambda: qc.check_permission_budget(budget, skill, "weather")) == (PermissionError, (
        "Permission denied: weather requires subprocess access, but project budget does not allow it"))
    violations = qc.collect_permission_violations(budget, skill, "weather")
    assert all(isinstance(v, qc.PermissionViolation) for v in violations)
    assert [(v.skill_name, v.violation_type, v.requested) for v in violations] == [
        ("weather", "subprocess", "true"), ("weather", "network.outbound", "evil.test")]
    assert qc.is_domain_allowed("api.alpha.test", ["*.alpha.test"]) is True
    assert qc.is_path_allowed("skills/data/x.json", ["skills/data/**"]) is True
    assert qc.is_path_allowed("skills/../etc/passwd", ["skills/**"]) is False

    data = package({"SKILL.md": b"# weather\n", "lib/fetch.py": bytes(range(256)) * 64})
    assert qc.verify_integrity(data, integrity(data)) == integrity(data)
    assert raised(lambda: qc.verify_integrity(data, "sha512-x")) == (
        ValueError, f"SHA-512 mismatch: expected sha512-x, got {integrity(data)}")
    large = bytes(LARGE)
    assert qc.verify_integrity(large, integrity(large)) == integrity(large)
    del large

    dest = os.path.join(work, "weather")
    assert qc.extract_tarball(data, dest) == ["SKILL.md", "lib/fetch.py"]
    with open(os.path.join(dest, "lib", "fetch.py"), "rb") as f:
        assert f.read() == bytes(range(256)) * 64
    assert raised(lambda: qc.extract_tarball(package({"a": b"a", "link": "a"}), os.path.join(work, "refused"))) == (
        OSError, "Symlink in tarball: package/link")

    assert qc.resolve_version(["1.2.3", "1.10.0", "1.9.9"], "^1.2") == "1.10.0"
    assert qc.resolve_version(["1.0.0-alpha"], "*") is None

    lock = os.path.join(work, "skills.lock")
    qc.write_lockfile(lock, '{"lockfileVersion": 1, "skills": {"w": ["r", "%s", {}, 92]}}' % integrity(data))
    with open(lock, "rb") as f:
        assert f.read().endswith(b'"audit_score": 92.0,\n      "dependencies": {}\n    }\n  }\n}\n')
    assert qc.read_lockfile(lock).startswith('{"lockfileVersion":1,"skills":{"w":{"resolved":"r"')
    kind, text = raised(lambda: qc.read_lockfile(os.path.join(work, "missing.lock")))
    assert kind is OSError and text.endswith(" (os error 2)"), text
    print(f"smoke: all {len(NAMES)} names checked on CPython {sys.version.split()[0]} ({sys.platform})")


if __name__ == "__main__":
    main()
