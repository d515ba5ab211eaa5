import os

import pytest


def pytest_configure(config):
    # Each is a phase of its own in tools/test-all, after the suite proper.
    config.addinivalue_line("markers", "windows_job: the Windows job (cross-built module, native tests under wine)")
    config.addinivalue_line("markers", "release: the release files that tools/release builds")
    config.addinivalue_line("markers", "macos_job: the macOS job (wheels cross-built with zig, their links checked)")


@pytest.fixture
def dest(tmp_path):
    """An extraction destination inside a sandbox folder that must hold nothing else afterwards."""
    sandbox = tmp_path / "sandbox"
    sandbox.mkdir()
    yield sandbox / "dest"
    assert set(os.listdir(sandbox)) <= {"dest"}, "something was written beside dest"
    assert os.listdir(tmp_path) == ["sandbox"]
