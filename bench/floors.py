"""Builds floor_calls.c into an extension module against this interpreter's
limited API and imports it. Shared by the call and version benchmarks."""
import functools
import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sysconfig
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


@functools.cache
def floor_calls():
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        raise RuntimeError("a C compiler (cc) is needed to build the floor")
    work = tempfile.mkdtemp(prefix="quillet-floor-")
    path = os.path.join(work, "floor_calls.abi3.so")
    subprocess.run([cc, "-O2", "-shared", "-fPIC", "-I", sysconfig.get_paths()["include"],
                    os.path.join(HERE, "floor_calls.c"), "-o", path], check=True)
    loader = importlib.machinery.ExtensionFileLoader("floor_calls", path)
    spec = importlib.util.spec_from_file_location("floor_calls", path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    shutil.rmtree(work)  # the loaded library stays mapped
    return module
