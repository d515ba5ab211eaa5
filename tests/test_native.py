"""The native tests of the platform layer and the file operations, built for
this host and run as a program (with the sanitizers when the suite runs
under tools/test-sanitized, which sets QUILLET_SANITIZE=1)."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def host_environment():
    """The environment without the preloaded sanitizer runtimes of a sanitized suite."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


@pytest.mark.skipif(not sys.platform.startswith("linux"),
                    reason="Linux only: elsewhere the native tests run in the Windows job, cross-built")
def test_native_tests_pass_on_linux():
    result = subprocess.run([ROOT / "tools" / "native-tests"], capture_output=True, text=True,
                            env=host_environment(), timeout=900)
    assert result.returncode == 0, result.stdout + result.stderr
    assert re.search(r"^[1-9]\d* passed, 0 failed", result.stdout, re.M), result.stdout
