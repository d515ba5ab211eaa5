"""The macOS job: the arm64 and x86-64 wheels cross-built with zig
(tools/macos-wheel) and their modules' links checked. There is no macOS
here, so nothing in them is ever run: what is checked is what dyld would
do when it loads a module, read from the Mach-O file itself
(tools/macho.py): the libraries it loads, every name it binds and where
from, the names it exports, the oldest macOS it names."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

from test_native import host_environment
from test_release import assert_holds_licences
from test_windows import def_names

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import macho  # noqa: E402

pytestmark = pytest.mark.macos_job

ARCHITECTURES = ["arm64", "x86_64"]
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
# zig's linker takes no list of exports, so beside the init function the
# module exports what zig's C++ runtime defines for every program to
# replace: operator new and delete (weak, so dyld takes one definition for
# all images that have them, as for any statically linked libc++; each
# allocates with malloc), and the linker's names for the image itself.
CXX_RUNTIME_EXPORTS = {"__Znwm", "__Znam", "__ZnwmSt11align_val_t", "__ZnamSt11align_val_t",
                       "__ZdlPv", "__ZdaPv", "__ZdlPvm", "__ZdaPvm", "__ZdlPvSt11align_val_t",
                       "__ZdaPvSt11align_val_t", "__ZdlPvmSt11align_val_t", "__ZdaPvmSt11align_val_t",
                       "___dso_handle", "__mh_dylib_header"}
TOOLS = {"nasm": "nasm", "dpkg-source": "dpkg-dev"}


@pytest.fixture(scope="module")
def wheels(tmp_path_factory):
    """{architecture: (wheel path, module bytes)} of a fresh tools/macos-wheel."""
    missing = [package for tool, package in TOOLS.items() if not shutil.which(tool)]
    if not os.path.exists("/usr/include/python3.11/Python.h"):
        missing.append("libpython3.11-dev")
    if missing:
        pytest.skip("the macOS build's tools are not installed (apt-get install " + " ".join(missing) + ")")
    dist = tmp_path_factory.mktemp("dist")
    result = subprocess.run([ROOT / "tools" / "macos-wheel", dist], capture_output=True, text=True,
                            env=host_environment(), timeout=1800)
    assert result.returncode == 0, result.stdout[-5000:] + result.stderr[-5000:]
    found = {}
    for wheel in sorted(dist.glob("*.whl")):
        arch = re.fullmatch(r"quillet_core-[\w.]+-cp311-abi3-macosx_11_0_(arm64|x86_64)\.whl", wheel.name).group(1)
        with zipfile.ZipFile(wheel) as archive:
            found[arch] = (wheel, archive.read("quillet_core/__init__.abi3.so"))
    assert sorted(found) == ARCHITECTURES
    return found


def libsystem_exports(arch):
    """The names libSystem (with the libraries it re-exports) gives an `arch`
    program, from the export list zig links against."""
    (tbd,) = (ROOT / "build" / "venv-zig").glob("lib/**/libc/darwin/libSystem.tbd")
    names = set()
    for document in tbd.read_text().split("--- !tapi-tbd")[1:]:
        targets = []
        for key, items in re.findall(r"([\w-]+):\s*\[([^\]]*)\]", document):
            values = [item.strip().strip("'") for item in items.split(",") if item.strip()]
            if key == "targets":
                targets = values
            elif key in ("symbols", "weak-symbols", "thread-local-symbols") and any(
                    t.startswith(arch) and t.endswith("-macos") for t in targets):
                names.update(values)
    return names


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_wheel_is_tagged_for_its_architecture_and_the_oldest_macos_its_module_names(wheels, arch):
    wheel, module = wheels[arch]
    assert macho.architecture(module) == arch
    assert macho.file_type(module) == 6  # a dylib, which the interpreter loads as it does a bundle
    assert macho.oldest_macos(module) == "11.0"
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        assert {"quillet_core/__init__.abi3.so", "quillet_core/__init__.pyi", "quillet_core/py.typed"} <= set(names)
        info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/WHEEL"))
        assert f"Tag: cp311-abi3-macosx_11_0_{arch}\n" in archive.read(f"{info}/WHEEL").decode()
        record = archive.read(f"{info}/RECORD").decode().splitlines()
        assert sorted(line.split(",")[0] for line in record) == sorted(names)
        # Ours, ISA-L's and LLVM's C++ runtime's (linked statically).
        assert_holds_licences(lambda name: archive.read(f"{info}/licenses/{name}"),
                              archive.read(f"{info}/METADATA").decode(),
                              ["LICENSE", "licenses/ISA-L.txt", "licenses/LLVM-libcxx.txt"])


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_module_loads_libsystem_alone(wheels, arch):
    assert macho.dylibs(wheels[arch][1]) == [LIBSYSTEM]


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_every_name_bound_is_libsystems_or_exactly_the_stable_abi_names_of_python3_def(wheels, arch):
    module = wheels[arch][1]
    bound = set(macho.bindings(module))
    from_libsystem = {name for ordinal, name in bound if ordinal == 1}
    from_interpreter = {name for ordinal, name in bound if ordinal == macho.FLAT_LOOKUP}
    assert from_libsystem | from_interpreter == {name for _, name in bound}, sorted(bound)
    assert from_libsystem <= libsystem_exports(arch), sorted(from_libsystem - libsystem_exports(arch))
    # The interpreter's names are looked up in the process (-undefined
    # dynamic_lookup): exactly those the Windows module takes from python3.dll.
    assert sorted(from_interpreter) == ["_" + name for name in def_names()]
    # Names left undefined but never bound (their users were stripped) are
    # of the same two kinds.
    undefined = {symbol.name for symbol in macho.symbols(module) if symbol.undefined}
    assert undefined - libsystem_exports(arch) - from_interpreter == set()


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_module_exports_its_init_function_and_nothing_of_its_own_or_of_isal(wheels, arch):
    assert set(macho.exports(wheels[arch][1])) - CXX_RUNTIME_EXPORTS == {"_PyInit_quillet_core"}


@pytest.mark.skipif(not shutil.which("llvm-objdump"), reason="llvm-objdump is not installed (apt-get install llvm)")
@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_mach_o_reading_agrees_with_llvm_objdump(wheels, arch, tmp_path):
    module = tmp_path / "module.so"
    module.write_bytes(wheels[arch][1])
    def dump(*options):
        return subprocess.run(["llvm-objdump", "--macho", *options, module], capture_output=True, text=True,
                              check=True).stdout

    libraries = {1: "libSystem", macho.FLAT_LOOKUP: "flat-namespace"}
    assert {(libraries[o], n) for o, n in macho.bindings(wheels[arch][1])} == set(
        re.findall(r"^\S+\s+\S+\s+0x[0-9A-F]+\s+(?:pointer\s+-?\d+\s+)?(\S+)\s+(\S+)$",
                   dump("--bind", "--lazy-bind"), re.M))
    assert macho.exports(wheels[arch][1]) == sorted(re.findall(r"^0x[0-9A-F]+\s+(\S+)", dump("--exports-trie"), re.M))
