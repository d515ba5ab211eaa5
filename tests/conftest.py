import os

import pytest


@pytest.fixture
def dest(tmp_path):
    """An extraction destination inside a sandbox folder that must hold nothing else afterwards."""
    sandbox = tmp_path / "sandbox"
    sandbox.mkdir()
    yield sandbox / "dest"
    assert set(os.listdir(sandbox)) <= {"dest"}, "something was written beside dest"
    assert os.listdir(tmp_path) == ["sandbox"]
