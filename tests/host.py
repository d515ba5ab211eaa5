"""What the host decides, in one place for the tests: the code of each
failure they provoke and the text the module gives for it, and the file
kinds a test may need but the host may not offer."""
import errno
import os
import pathlib
import shutil
import sys
import tempfile
import traceback
from typing import NamedTuple

import pytest

WINDOWS = sys.platform == "win32"
POSIX = os.name == "posix"


class Codes(NamedTuple):
    file_not_found: int    # a file that is not there
    folder_not_found: int  # a file in a folder that is not there
    directory_read: int    # a folder read as a file
    directory_write: int   # a folder where a file is written or created
    not_a_directory: int   # a file where a folder is needed
    link_in_path: int      # a link where a folder is needed
    link_loop: int         # a path through links that lead to each other
    name_too_long: int     # a path longer than the host's limit
    access_denied: int     # a file or folder the caller may not write
    empty_path: int        # an empty path
    exists: int            # a folder made where a file stands
    invalid_name: int      # a name the host would read as another (Windows only; 0 elsewhere)


if WINDOWS:
    import ctypes

    # Wine runs Windows programs on Linux; some host calls are far slower there.
    WINE = hasattr(ctypes.WinDLL("ntdll"), "wine_get_version")
    CODE = Codes(2, 3, 5, 5, 267, 4395, 1921, 206, 5, 3, 183, 123)

    def description(code):
        # The system's own text, as the module takes it (FormatMessageW, line break dropped).
        return ctypes.FormatError(code).rstrip(" \t\r\n")
else:
    CODE = Codes(errno.ENOENT, errno.ENOENT, errno.EISDIR, errno.EISDIR, errno.ENOTDIR, errno.ELOOP, errno.ELOOP,
                 errno.ENAMETOOLONG, errno.EACCES, errno.ENOENT, errno.EEXIST, 0)
    description = os.strerror
    WINE = False


# Root on a POSIX host, whom permission bits do not stop.
ROOT_USER = POSIX and os.geteuid() == 0


def unprivileged(check):
    """Runs check(folder) as an ordinary user: here, or where this process is
    root (whom permission bits do not stop), in a forked child that drops to
    nobody, with `folder` a fresh world-writable folder it can reach. The
    child's failure fails the caller, with its traceback."""
    folder = tempfile.mkdtemp(prefix="unprivileged-")
    try:
        os.chmod(folder, 0o777)
        if not ROOT_USER:
            return check(pathlib.Path(folder))
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            status = 0
            try:
                os.close(read)
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
                check(pathlib.Path(folder))
            except BaseException:
                os.write(write, traceback.format_exc().encode())
                status = 1
            finally:
                os._exit(status)
        os.close(write)
        with os.fdopen(read, "rb") as report:
            told = report.read().decode()
        assert os.waitpid(pid, 0)[1] == 0, told
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def failure(code):
    """The module's text for a host failure with this code."""
    return f"{description(code)} (os error {code})"


def posix_only(reason):
    """Skips a test of something only POSIX hosts have."""
    return pytest.mark.skipif(not POSIX, reason=f"POSIX only: {reason}")


def symlink(target, link, target_is_directory=False):
    """os.symlink, or a skip where the host makes no symbolic links: Windows
    grants them only to some users, and wine makes none (it reports success
    and leaves something else, or nothing, at the name)."""
    try:
        os.symlink(target, link, target_is_directory=target_is_directory)
        made = os.path.islink(link)
    except (OSError, NotImplementedError):
        made = False
    if not made:
        if POSIX:
            raise AssertionError(f"no symbolic link made at {link}")
        pytest.skip("this host makes no symbolic links here")


def relative(path, root):
    """path relative to root, in "/" form whatever the host's separator."""
    return os.path.relpath(path, root).replace(os.sep, "/")


# Which build the tests run against, where the build decides what the host
# offers: tools/test-portable sets QUILLET_PORTABLE_POSIX=1 for a Linux build
# with only the calls every POSIX host has (no openat2, O_PATH, O_TMPFILE or
# /proc, and no extended attributes carried over).
PORTABLE_POSIX = os.environ.get("QUILLET_PORTABLE_POSIX") == "1"
# Linux's own calls are in the build: openat2, O_PATH folder handles,
# unnamed temporaries, extended attributes carried over.
LINUX_EXTRAS = sys.platform.startswith("linux") and not PORTABLE_POSIX


def linux_extras(what):
    """Skips a test of something only the Linux build does."""
    reason = f"the portable POSIX build has no {what}" if PORTABLE_POSIX else f"Linux only: {what}"
    return pytest.mark.skipif(not LINUX_EXTRAS, reason=reason)
