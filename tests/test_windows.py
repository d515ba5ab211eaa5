"""The Windows job: the module and the native tests cross-built with
mingw-w64 (tools/build-windows), the native tests run under wine64 in a
wine prefix of their own, and the .pyd's imports and exports checked. The
module itself is imported by real Windows interpreters in the phase that
tools/windows-python runs."""
import os
import pathlib
import re
import shutil
import subprocess
import zipfile

import pytest

from test_native import host_environment
from test_release import assert_holds_licences

pytestmark = pytest.mark.windows_job

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "windows"
PYD = BUILD / "quillet_core" / "__init__.pyd"
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
OBJDUMP = "x86_64-w64-mingw32-objdump"
# Shipped with every Windows; python3.dll comes with the interpreter.
ALLOWED_DLLS = {"kernel32.dll", "ntdll.dll", "advapi32.dll", "bcrypt.dll", "msvcrt.dll", "python3.dll"}
TOOLS = {
    "x86_64-w64-mingw32-g++-posix": "g++-mingw-w64-x86-64",
    OBJDUMP: "binutils-mingw-w64-x86-64",
    "nasm": "nasm",
    "dpkg-source": "dpkg-dev",
    WINE: "wine64",
}


@pytest.fixture(scope="module")
def windows_build():
    missing = [package for tool, package in TOOLS.items() if not shutil.which(tool)]
    if not os.path.exists("/usr/include/python3.11/Python.h"):
        missing.append("libpython3.11-dev")
    if missing:
        pytest.skip("the cross toolchain is not installed (apt-get install " + " ".join(missing) + ")")
    result = subprocess.run([ROOT / "tools" / "build-windows"], capture_output=True, text=True,
                            env=host_environment(), timeout=1200)
    assert result.returncode == 0, result.stdout[-5000:] + result.stderr[-5000:]
    return BUILD


def wine_environment():
    env = host_environment()
    env.update(WINEPREFIX=str(BUILD / "wine"), WINEDEBUG="-all",
               # No prompts to install Mono or Gecko into a fresh prefix.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def test_native_tests_pass_under_wine(windows_build):
    env = wine_environment()
    try:
        result = subprocess.run([WINE, str(windows_build / "quillet_native_tests.exe")], capture_output=True,
                                text=True, env=env, timeout=600)
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    assert re.search(r"^[1-9]\d* passed, 0 failed", result.stdout, re.M), result.stdout


def objdump(path):
    return subprocess.run([OBJDUMP, "-p", str(path)], capture_output=True, text=True, check=True).stdout


def imports(dump):
    """{dll name: [imported names]} from objdump's import tables."""
    found = {}
    current = None
    for line in dump.splitlines():
        if m := re.match(r"\s*DLL Name: (\S+)", line):
            current = found.setdefault(m.group(1).lower(), [])
        elif current is not None and (m := re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)):
            current.append(m.group(1))
        elif not line.strip():
            current = None
    return found


def exports(dump):
    table = dump.split("[Ordinal/Name Pointer] Table", 1)
    return re.findall(r"\[\s*\d+\]\s+(\S+)", table[1].split("\n\n", 1)[0]) if len(table) > 1 else []


def def_names():
    text = (ROOT / "src" / "module" / "windows" / "python3.def").read_text()
    body = text.split("EXPORTS", 1)[1]
    return sorted(line.split()[0] for line in body.splitlines() if line.strip() and not line.startswith(";"))


def test_pyd_imports_only_system_dlls_and_exactly_python3_def(windows_build):
    found = imports(objdump(PYD))
    assert set(found) <= ALLOWED_DLLS, sorted(found)
    assert sorted(found["python3.dll"]) == def_names()


def test_pyd_exports_only_its_init_function(windows_build):
    assert exports(objdump(PYD)) == ["PyInit_quillet_core"]


def test_windows_wheel(windows_build, tmp_path):
    subprocess.run([ROOT / "tools" / "windows-wheel", tmp_path], check=True, capture_output=True,
                   env=host_environment(), timeout=600)
    (wheel,) = tmp_path.glob("*.whl")
    assert re.fullmatch(r"quillet_core-[\w.]+-cp311-abi3-win_amd64\.whl", wheel.name)
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        assert {"quillet_core/__init__.pyd", "quillet_core/__init__.pyi", "quillet_core/py.typed"} <= set(names)
        info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/WHEEL"))
        wheel_file = archive.read(f"{info}/WHEEL").decode()
        assert "Tag: cp311-abi3-win_amd64" in wheel_file and "Root-Is-Purelib: false" in wheel_file
        record = archive.read(f"{info}/RECORD").decode().splitlines()
        assert sorted(line.split(",")[0] for line in record) == sorted(names)
        assert archive.read("quillet_core/__init__.pyd") == PYD.read_bytes()
        # Ours, ISA-L's, simdjson's, and the GCC and mingw-w64 runtimes' (linked statically).
        assert_holds_licences(lambda name: archive.read(f"{info}/licenses/{name}"),
                              archive.read(f"{info}/METADATA").decode(),
                              ["LICENSE", "licenses/ISA-L.txt", "licenses/simdjson.txt", "licenses/GCC-runtime.txt",
                               "licenses/mingw-w64.txt"])
