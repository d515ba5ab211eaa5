"""Which build of the module the tests run against, where the build decides
what the host offers. tools/test-portable sets QUILLET_PORTABLE_POSIX=1 for a
Linux build with only the calls every POSIX host has: no openat2, O_PATH,
O_TMPFILE or /proc, and no extended attributes carried over."""
import os
import sys

import pytest

PORTABLE_POSIX = os.environ.get("QUILLET_PORTABLE_POSIX") == "1"
# Linux's own calls are in the build: openat2, O_PATH folder handles,
# unnamed temporaries, extended attributes carried over.
LINUX_EXTRAS = sys.platform.startswith("linux") and not PORTABLE_POSIX


def linux_extras(what):
    """Skips a test of something only the Linux build does."""
    reason = f"the portable POSIX build has no {what}" if PORTABLE_POSIX else f"Linux only: {what}"
    return pytest.mark.skipif(not LINUX_EXTRAS, reason=reason)
