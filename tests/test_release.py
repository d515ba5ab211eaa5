"""The release that tools/release builds: an sdist that holds the sources and
builds, and a manylinux wheel for this machine's architecture that runs
without the system's ISA-L or libcrypto. Slow (it builds twice, in fresh virtual
environments, fetching the build tools from the package index).

With QUILLET_RELEASE_DIST naming a folder that holds an sdist and one wheel
already built (and `auditwheel` on PATH), those are checked instead:
tools/test-aarch64 runs these tests under qemu on the aarch64 wheel that way."""
import glob
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile
from types import SimpleNamespace

import pytest

from archive_builders import tarball
from test_integrity import integrity

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(ROOT, "tools", "release")
CHECK = os.path.join(ROOT, "tests", "release_check.py")

pytestmark = [
    pytest.mark.release,
    pytest.mark.skipif(not os.path.exists(RELEASE), reason="tools/release is not in this tree (an unpacked sdist)"),
    pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                       reason="the release is checked by the plain run; the sanitized run checks the code"),
]

PACKAGE = tarball([("package/SKILL.md", b"# weather\n"),
                   ("package/lib/forecast.bin", bytes(range(256)) * 4096)])
LOCK = {"lockfileVersion": 1, "skills": {"weather": {
    "resolved": "registry.test/weather/1.2.0", "integrity": integrity(PACKAGE),
    "permissions": {"network": {"outbound": ["api.weather.test"]}}, "audit_score": 92}}}


def run(*command, **kwargs):
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{command}\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}"
    return result.stdout


@pytest.fixture(scope="module")
def release(tmp_path_factory):
    dist = os.environ.get("QUILLET_RELEASE_DIST")
    if dist:
        auditwheel = shutil.which("auditwheel")
        assert auditwheel, "QUILLET_RELEASE_DIST is checked with the auditwheel on PATH, and there is none"
    else:
        # The Windows and macOS wheels are their jobs'; the aarch64 one is
        # checked on an aarch64 machine (tools/test-aarch64).
        dist = tmp_path_factory.mktemp("dist")
        venv = os.path.join(ROOT, "build", "venv-release")
        run(RELEASE, "--no-windows", "--no-aarch64", "--no-macos", dist, env={**os.environ, "RELEASE_VENV": venv})
        auditwheel = os.path.join(venv, "bin", "auditwheel")
    [sdist] = glob.glob(f"{dist}/quillet_core-*.tar.gz")
    [wheel] = glob.glob(f"{dist}/quillet_core-*.whl")
    return SimpleNamespace(sdist=sdist, wheel=wheel, auditwheel=auditwheel)


def fresh_venv(path):
    run(sys.executable, "-m", "venv", path)
    return path / "bin" / "python"


def use(python, work, *wrapper):
    """release_check.py's report for the module `python` imports, and the files it extracted."""
    work.mkdir()
    (work / "package.tgz").write_bytes(PACKAGE)
    (work / "lock_input.json").write_text(json.dumps(LOCK))
    report = json.loads(run(*wrapper, python, CHECK, work, integrity(PACKAGE)))
    dest = work / "dest"
    report["files"] = {str(p.relative_to(dest)): p.read_bytes() for p in dest.rglob("*") if p.is_file()}
    return report


def assert_same_results(report, reference):
    for key in ("integrity", "mismatch", "extracted", "files", "lockfile"):
        assert report[key] == reference[key], key


def test_sdist_holds_the_sources_and_nothing_untracked(release):
    try:
        tracked = set(run("git", "-C", ROOT, "ls-files").splitlines())
    except (OSError, AssertionError):
        pytest.skip("not a git checkout: nothing to compare the sdist with")
    with tarfile.open(release.sdist) as sdist:
        members = {m.name.split("/", 1)[1] for m in sdist.getmembers() if m.isfile()}
    sources = {name for name in tracked if name.startswith("src/")}
    assert sources | {"pyproject.toml", "CMakeLists.txt", "README.md", "LICENSE"} <= members
    untracked = members - tracked - {"PKG-INFO"}
    assert not untracked, f"in the sdist but not tracked by git (scratch, or a file to add): {sorted(untracked)}"


def test_sdist_builds_and_works_in_a_fresh_venv(release, tmp_path):
    if not (os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")):
        # As in tools/test-aarch64's root, whose wheel the cross compiler built from this sdist.
        pytest.skip("no C++ compiler here to build the sdist with")
    python = fresh_venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "-q", release.sdist)
    report = use(python, tmp_path / "work")
    assert report["module"].startswith(str(tmp_path / "venv"))
    assert_same_results(report, use(sys.executable, tmp_path / "reference"))


def carried_libraries():
    """What the wheel carries: ISA-L and libcrypto, and simdjson where the
    build machine has it (for the fast lockfile reader)."""
    names = ["libcrypto", "libisal"]
    if glob.glob("/usr/lib/*/cmake/simdjson/simdjson-config.cmake"):
        names.append("libsimdjson")
    return names


def test_wheel_is_manylinux_and_carries_isal_and_libcrypto(release):
    name = os.path.basename(release.wheel)
    tag = re.fullmatch(rf"quillet_core-[^-]+-cp311-abi3-(manylinux_\d+_\d+_{platform.machine()})\.whl", name)
    assert tag, name
    shown = " ".join(run(release.auditwheel, "show", release.wheel).split())
    # A library outside the policy would make the wheel consistent only with linux_{machine}.
    assert f'consistent with the following platform tag: "{tag[1]}"' in shown, shown
    with zipfile.ZipFile(release.wheel) as wheel:
        carried = [n for n in wheel.namelist() if n.startswith("quillet_core.libs/") and not n.endswith("/")]
    assert sorted(re.sub(r"-[0-9a-f]{8}\.so.*", "", os.path.basename(n)) for n in carried) == \
        carried_libraries(), carried


def assert_holds_licences(read, metadata, expected):
    """The metadata states our MIT licence and names exactly the licence files
    `expected`; read(name) gives each from the release file, as in this tree."""
    assert re.search(r"^License-Expression: MIT$", metadata, re.M), metadata[:2000]
    assert sorted(re.findall(r"^License-File: (.+)$", metadata, re.M)) == sorted(expected)
    for name in expected:
        with open(os.path.join(ROOT, name), "rb") as f:
            assert read(name) == f.read(), name


# Ours, ISA-L's and libcrypto's: the Linux wheel carries both libraries, and
# its sdist states what the wheels built from it carry.
LINUX_LICENCES = ["LICENSE", "licenses/ISA-L.txt", "licenses/OpenSSL.txt", "licenses/simdjson.txt"]


def test_sdist_holds_the_licences(release):
    with tarfile.open(release.sdist) as sdist:
        top = sdist.getnames()[0].split("/")[0]
        read = lambda name: sdist.extractfile(f"{top}/{name}").read()
        assert_holds_licences(read, read("PKG-INFO").decode(), LINUX_LICENCES)


def test_wheel_holds_the_licences_of_what_it_carries(release):
    with zipfile.ZipFile(release.wheel) as wheel:
        info = next(n.split("/")[0] for n in wheel.namelist() if n.endswith(".dist-info/METADATA"))
        assert_holds_licences(lambda name: wheel.read(f"{info}/licenses/{name}"),
                              wheel.read(f"{info}/METADATA").decode(), LINUX_LICENCES)


def system_library_files():
    """Every file through which the loader could find the system's ISA-L, libcrypto or simdjson."""
    cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    candidates = re.findall(r"=> (\S+)", cache)
    for directory in ["/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib",
                      *os.environ.get("LD_LIBRARY_PATH", "").split(":")]:
        for sub in ("", f"{platform.machine()}-linux-gnu"):
            candidates += glob.glob(os.path.join(directory, sub, "lib*.so*"))
    names = ("libisal.so", "libcrypto.so", "libsimdjson.so")
    return sorted({os.path.realpath(p) for p in candidates
                   if os.path.basename(p).startswith(names) and os.path.exists(p)})


# Bind-mounts an empty file over each library file given before "--", in a
# mount namespace of its own, then runs the rest of the command in it.
HIDE = 'empty=$1; shift; while [ "$1" != -- ]; do mount --bind "$empty" "$1"; shift; done; shift; exec "$@"'


def hiding(files, empty):
    if os.geteuid() != 0:
        pytest.skip("hiding the system libraries takes a private mount namespace, which needs root")
    if shutil.which("unshare") is None:
        pytest.skip("unshare (util-linux) is not installed")
    empty.write_bytes(b"")
    wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-ec", HIDE, "sh", empty, *files, "--"]
    probe = subprocess.run([*wrapper, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"a private mount namespace is refused here: {probe.stderr.strip()}")
    return wrapper


def test_wheel_works_with_the_system_isal_and_libcrypto_hidden(release, tmp_path):
    python = fresh_venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "-q", "--no-index", release.wheel)
    files = system_library_files()
    report = use(python, tmp_path / "work", *hiding(files, tmp_path / "empty"))
    assert report["loadable"] == {"libisal.so.2": False, "libcrypto.so.3": False, "libsimdjson.so.14": False}, files
    assert report["module"].startswith(str(tmp_path / "venv"))
    libs = os.path.realpath(os.path.join(os.path.dirname(report["module"]), "..", "quillet_core.libs"))
    assert [os.path.dirname(p) for p in report["mapped"]] == [libs] * len(carried_libraries()), report["mapped"]
    assert_same_results(report, use(sys.executable, tmp_path / "reference"))
