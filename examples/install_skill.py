"""The install flow of a skill package manager, end to end, with no network.

A tiny local "registry" is built in a temporary folder: a few published
versions of a skill, each a gzip-compressed tar with its integrity string.
The flow then picks a version, verifies the bytes, checks the skill's
declared permissions against the project's budget, extracts the package,
records it in the lockfile and reads the lockfile back. Finally a hostile
archive is refused with nothing written outside its destination.
"""
import base64
import hashlib
import io
import json
import os
import tarfile
import tempfile

import quillet_core as qc


def make_package(files: dict[str, bytes], top: str = "package") -> bytes:
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        for name, content in files.items():
            info = tarfile.TarInfo(f"{top}/{name}")
            info.size = len(content)
            archive.addfile(info, io.BytesIO(content))
    return buffer.getvalue()


def integrity_of(data: bytes) -> str:
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


def files_under(root: str) -> set[str]:
    return {os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs}


def main() -> None:
    with tempfile.TemporaryDirectory() as work:
        # The registry: published versions, pre-releases among them.
        published = ["1.0.0", "1.1.0", "1.2.0-beta.1", "1.2.0", "1.3.0-rc.1", "2.0.0"]
        packages = {
            v: make_package({"SKILL.md": f"# weather {v}\n".encode(), "lib/fetch.py": b"print('forecast')\n"})
            for v in published
        }
        registry = {v: integrity_of(data) for v, data in packages.items()}

        # 1. Pick a version for the range the project asks for.
        wanted = "^1.1"
        version = qc.resolve_version(published, wanted)
        assert version is not None
        print(f"resolve  weather {wanted!r} among {len(published)} published -> {version}")

        # 2. Verify the downloaded bytes against the registry's integrity string.
        data = packages[version]
        integrity = qc.verify_integrity(data, registry[version])
        print(f"verify   {len(data)} bytes -> {integrity[:24]}...")

        # 3. Check the skill's declared permissions against the project budget.
        budget = qc.Permissions(network_outbound=["*.weather.test"], fs_read=["data/**"], fs_write=["cache/**"])
        declared = qc.Permissions(network_outbound=["api.weather.test"], fs_write=["cache/weather"])
        qc.check_permission_budget(budget, declared, "weather")
        print("budget   weather stays within the project budget")

        greedy = qc.Permissions(network_outbound=["evil.test"], fs_write=["/etc/passwd"], subprocess=True)
        try:
            qc.check_permission_budget(budget, greedy, "greedy")
        except PermissionError as refusal:
            print(f"budget   refused: {refusal}")
        for violation in qc.collect_permission_violations(budget, greedy, "greedy"):
            print(f"           - {violation.violation_type}: {violation.requested}")

        # 4. Extract the package.
        dest = os.path.join(work, "skills", "weather")
        written = qc.extract_tarball(data, dest)
        print(f"extract  {len(written)} files into skills/weather: {', '.join(written)}")

        # 5. Record it in the lockfile and read it back.
        lock_path = os.path.join(work, "skills.lock")
        document = {
            "lockfileVersion": 1,
            "skills": {
                "weather": {
                    "resolved": f"registry.test/weather/{version}",
                    "integrity": integrity,
                    "permissions": {"network": {"outbound": declared.network_outbound},
                                    "filesystem": {"write": declared.filesystem_write}},
                    "audit_score": 92,
                    "dependencies": {"http-kit": "^3.0.0"},
                }
            },
        }
        qc.write_lockfile(lock_path, json.dumps(document))
        with open(lock_path, encoding="utf-8") as f:
            print(f"lockfile written, {len(f.read().splitlines())} lines")
        read_back = json.loads(qc.read_lockfile(lock_path))
        entry = read_back["skills"]["weather"]
        print(f"lockfile read back: weather {entry['resolved']}, audit_score {entry['audit_score']}")

        # 6. A hostile archive is refused and nothing lands outside its destination.
        hostile = make_package({"ok.txt": b"fine\n", "../../escaped.txt": b"gotcha\n"})
        trap = os.path.join(work, "trap", "inner")
        before = files_under(work)
        try:
            qc.extract_tarball(hostile, trap)
        except OSError as refusal:
            print(f"hostile  refused: {refusal}")
        outside = {p for p in files_under(work) - before if not p.startswith(os.path.join("trap", "inner"))}
        assert not outside, outside
        print("hostile  nothing was written outside the destination")


if __name__ == "__main__":
    main()
