"""Typical calls, checked by mypy --strict against the package's stub."""
import quillet_core as qc

budget = qc.Permissions(network_outbound=["*.a.test"], fs_read=("data/**",), subprocess=False)
skill = qc.Permissions(["api.a.test"])
outbound: list[str] | None = budget.network_outbound
flag: bool | None = budget.subprocess
qc.check_permission_budget(budget, skill, "skill")
violations: list[qc.PermissionViolation] = qc.collect_permission_violations(budget, skill, "skill")
kinds = [v.violation_type + v.requested + v.skill_name for v in violations]
allowed: bool = qc.is_path_allowed("data/x", ["data/**"]) and qc.is_domain_allowed("a.test", ["*.a.test"])
integrity: str = qc.verify_integrity(b"", "sha512-")
written: list[str] = qc.extract_tarball(b"", "out")
version: str | None = qc.resolve_version(["1.0.0"], "^1")
text: str = qc.read_lockfile("skills.lock")
qc.write_lockfile("skills.lock", text)
