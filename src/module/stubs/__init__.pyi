"""Native core of a skill package manager: permission budgets, the lockfile,
package integrity, safe archive extraction and version resolution."""

from collections.abc import Sequence
from typing import final

__all__ = [
    "Permissions",
    "PermissionViolation",
    "check_permission_budget",
    "collect_permission_violations",
    "is_domain_allowed",
    "is_path_allowed",
    "verify_integrity",
    "extract_tarball",
    "resolve_version",
    "read_lockfile",
    "write_lockfile",
]

@final
class Permissions:
    """What a skill requests, or what a project's budget allows. Immutable.

    An absent list (None) states nothing; an empty list states "none".
    Raises TypeError for a wrong argument type, including a `subprocess`
    that is not a real bool (or a numpy boolean scalar).
    """

    def __new__(
        cls,
        network_outbound: Sequence[str] | None = None,
        fs_read: Sequence[str] | None = None,
        fs_write: Sequence[str] | None = None,
        subprocess: bool | None = None,
    ) -> Permissions: ...
    @property
    def network_outbound(self) -> list[str] | None: ...
    @property
    def filesystem_read(self) -> list[str] | None: ...
    @property
    def filesystem_write(self) -> list[str] | None: ...
    @property
    def subprocess(self) -> bool | None: ...

@final
class PermissionViolation:
    """One requested item outside a budget; made only by
    collect_permission_violations (calling the class raises TypeError)."""

    @property
    def skill_name(self) -> str: ...
    @property
    def violation_type(self) -> str:
        """One of "subprocess", "network.outbound", "filesystem.read", "filesystem.write"."""
    @property
    def requested(self) -> str: ...

def check_permission_budget(budget: Permissions, skill_perms: Permissions, skill_name: str) -> None:
    """Returns None when every requested item is within the budget.

    Raises PermissionError naming the skill and the first refused item.
    """

def collect_permission_violations(
    budget: Permissions, skill_perms: Permissions, skill_name: str
) -> list[PermissionViolation]:
    """Every requested item outside the budget, in the order subprocess,
    network, filesystem read, filesystem write. Raises only TypeError."""

def is_domain_allowed(domain: str, allowed_domains: Sequence[str]) -> bool:
    """True when an entry equals the domain, or is "*.base" and the domain is
    base or ends with ".base". Byte-exact, no case folding."""

def is_path_allowed(requested_path: str, allowed_paths: Sequence[str]) -> bool:
    """True when an entry equals the path, or is "dir/**" and the path is dir
    or lies below it (backslashes count as slashes). Any ".." is refused."""

def verify_integrity(data: bytes, expected_integrity: str) -> str:
    """Returns the "sha512-..." integrity string of `data` when it equals
    `expected_integrity` exactly.

    Raises ValueError "SHA-512 mismatch: expected ..., got ..." otherwise.
    """

def extract_tarball(data: bytes, dest: str) -> list[str]:
    """Unpacks a gzip-compressed tar package into `dest`, dropping the top-level
    directory of every name, and returns the names of the files written.

    Raises OSError for refused members (links, absolute names, ".."), the
    size and member limits, malformed archives and file-system failures.
    """

def resolve_version(available: Sequence[str], range: str) -> str | None:
    """The highest version in `available` that satisfies `range`, or None.

    Unparsable entries are passed over; an unparsable range gives None.
    """

def read_lockfile(path: str) -> str:
    """The lockfile at `path` as normalised compact JSON text.

    Raises OSError for a file that cannot be read, invalid UTF-8, or content
    that is not a lockfile ("{description} at line {line} column {column}").
    """

def write_lockfile(path: str, json_content: str) -> None:
    """Writes `json_content`, normalised and indented, to `path`.

    Raises ValueError when `json_content` is not a lockfile (nothing is
    written), OSError when the file cannot be written.
    """
