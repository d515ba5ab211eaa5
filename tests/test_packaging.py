"""The installed package: abi3 wheel tag, typing stub and its agreement with the module."""
import ast
import importlib.metadata
import inspect
import pathlib
import subprocess
import sys

import pytest

import host
import quillet_core as qc

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = pathlib.Path(qc.__file__).parent


def test_installed_wheel_is_tagged_abi3():
    wheel = importlib.metadata.distribution("quillet_core").read_text("WHEEL")
    tags = [line.split(":", 1)[1].strip() for line in wheel.splitlines() if line.startswith("Tag:")]
    assert tags and all("-abi3-" in tag for tag in tags), tags
    # Windows names no ABI in the file name; the wheel tag above says abi3.
    assert pathlib.Path(qc.__file__).name.endswith(".pyd" if host.WINDOWS else ".abi3.so")


def test_stub_and_marker_are_installed_beside_the_module():
    assert (PACKAGE / "py.typed").exists()
    assert (PACKAGE / "__init__.pyi").exists()


def stub_signatures():
    tree = ast.parse((PACKAGE / "__init__.pyi").read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = [a.arg for a in node.args.args]
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name == "__new__":
                    found[node.name] = [a.arg for a in item.args.args[1:]]
    return found


def test_stub_signatures_agree_with_the_module():
    stub = stub_signatures()
    for name in qc.__all__:
        if name == "PermissionViolation":
            continue
        assert stub[name] == list(inspect.signature(getattr(qc, name)).parameters), name
    stub_all = ast.literal_eval(
        next(n.value for n in ast.parse((PACKAGE / "__init__.pyi").read_text()).body
             if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"))
    assert stub_all == qc.__all__


def test_mypy_strict_accepts_the_example_and_typical_calls():
    pytest.importorskip("mypy", reason="mypy is an optional test dependency")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         str(ROOT / "examples" / "install_skill.py"), str(ROOT / "tests" / "typing_calls.py")],
        capture_output=True, text=True, cwd=ROOT / "tests")
    assert result.returncode == 0, result.stdout + result.stderr
