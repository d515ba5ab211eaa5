"""Assembles a wheel from a module built outside pip (the cross-built
Windows and macOS modules): the module, the typing stub, py.typed, the
licences of what the module holds, the metadata from pyproject.toml and the
RECORD, written with fixed times so that equal inputs give equal wheels."""
import base64
import hashlib
import pathlib
import tomllib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def metadata(project, license_files):
    lines = ["Metadata-Version: 2.4", f"Name: {project['name']}", f"Version: {project['version']}",
             f"Summary: {project['description']}", f"License-Expression: {project['license']}",
             *(f"License-File: {name}" for name in license_files),
             f"Requires-Python: {project['requires-python']}"]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + (ROOT / project["readme"]).read_text(encoding="utf-8")


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def write_wheel(dist, tag, module_name, module, license_files, generator):
    """Writes the wheel for `tag` into the folder `dist` and returns its path:
    `module` (the built file's path) goes in as quillet_core/`module_name`;
    `license_files` are paths below the root, kept as the metadata names them."""
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    name, version = project["name"], project["version"]
    info = f"{name}-{version}.dist-info"
    files = {
        f"{name}/{module_name}": pathlib.Path(module).read_bytes(),
        f"{name}/__init__.pyi": (ROOT / "src/module/stubs/__init__.pyi").read_bytes(),
        f"{name}/py.typed": (ROOT / "src/module/stubs/py.typed").read_bytes(),
        **{f"{info}/licenses/{path}": (ROOT / path).read_bytes() for path in license_files},
        f"{info}/METADATA": metadata(project, license_files).encode(),
        f"{info}/WHEEL": f"Wheel-Version: 1.0\nGenerator: {generator}\nRoot-Is-Purelib: false\nTag: {tag}\n".encode(),
    }
    record = [record_line(n, data) for n, data in files.items()] + [f"{info}/RECORD,,"]
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()

    dist = pathlib.Path(dist)
    dist.mkdir(parents=True, exist_ok=True)
    wheel = dist / f"{name}-{version}-{tag}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for n, data in files.items():
            archive.writestr(zipfile.ZipInfo(n, date_time=(1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return wheel
