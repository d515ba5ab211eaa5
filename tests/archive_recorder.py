"""A pytest plugin for one run of the archive tests: every archive that
extract_tarball accepts is saved once, named by its SHA-256, in the folder
that QUILLET_ACCEPTED_ARCHIVES names (test_tar_other_readers.py reads them)."""
import hashlib
import os

import quillet_core


def pytest_configure(config):
    folder = os.environ["QUILLET_ACCEPTED_ARCHIVES"]
    extract = quillet_core.extract_tarball

    def recording(*args, **kwargs):
        names = extract(*args, **kwargs)
        data = args[0] if args else kwargs["data"]
        path = os.path.join(folder, hashlib.sha256(data).hexdigest())
        if not os.path.exists(path):
            with open(path + ".part", "wb") as out:
                out.write(data)
            os.replace(path + ".part", path)
        return names

    quillet_core.extract_tarball = recording
