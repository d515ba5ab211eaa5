"""Signals during a call: a call blocked in the kernel (a FIFO as lockfile)
or busy for long (an archive of gigabytes of passed-over zeros, or of empty
blocks; a gigabyte to hash) lets the interpreter run its signal handlers,
and ends with the exception a handler raises, soon after the signal; a
handler that returns lets the call go on.

Each case runs in a child process, which a signal is sent to once it is
inside the call. None of the calls can end well by itself: a FIFO no peer
opens blocks for ever, and the archives and the digest end in a failure of
their own (a member named "..", an expected value that is no digest). So
the handler's exception, and no other, shows that the call itself gave way
to the signal; had the call run to its end first, its own failure would
come out instead. How soon it gives way (the call asks at least every
50 ms) is measured by hand, never asserted."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# The cases below name POSIX signals as they are collected.
if not hasattr(os, "mkfifo") or not hasattr(signal, "SIGUSR1"):
    pytest.skip("FIFOs and POSIX signals are POSIX-only", allow_module_level=True)

TESTS = os.path.dirname(os.path.abspath(__file__))
# Sent this long after the child says it is about to call, so that the call
# has begun: blocked on the FIFO, or extracting.
SETTLE = 0.3
LOCKFILE = json.dumps({"lockfileVersion": 1, "skills": {}})
ABC = "sha512-3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw=="
COMPACT = '{"lockfileVersion":1,"skills":{}}'
# The returning handler's record: it ran inside the call, and its own call
# of the module returned.
HANDLED_IN_CALL = [[True, COMPACT]]

CHILD = textwrap.dedent("""
    import json, os, signal, sys
    sys.path.insert(0, {tests!r})
    import quillet_core as qc
    from test_signals import idle_archive, passed_over_archive

    operation, path, handler = sys.argv[1:4]
    in_call = False
    handled = []

    class FromHandler(Exception):
        pass

    def raising(signum, frame):
        raise FromHandler("raised by the handler")

    # A call made from the handler, inside the interrupted call, has a check
    # of its own; the interrupted call's comes back after it.
    nested = os.path.join(os.path.dirname(path), "nested.lock")
    with open(nested, "w") as f:
        f.write({lockfile!r})

    def returning(signum, frame):
        handled.append([in_call, qc.read_lockfile(nested)])

    # A digest made inside a long one on the same thread.
    def hashing(signum, frame):
        handled.append([in_call, qc.verify_integrity(b"abc", {abc!r})])

    # A child started with SIGINT ignored keeps it ignored: set it explicitly.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGUSR1, {{"raising": raising, "returning": returning, "hashing": hashing}}[handler])
    if operation == "read":
        call = lambda: qc.read_lockfile(path)
    elif operation == "write":
        call = lambda: qc.write_lockfile(path, {lockfile!r})
    elif operation == "verify":
        # Never written to, so the pages stay the shared zero page.
        data = bytes(1 << 30)
        call = lambda: qc.verify_integrity(data, "sha512-")
    elif operation == "verify-match":
        import base64, hashlib
        data = bytes(1 << 30)
        expected = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
        qc.verify_integrity(b"abc", {abc!r})  # a digest done before: its context is there to take
        call = lambda: qc.verify_integrity(data, expected) == expected
    else:
        data = idle_archive() if operation == "extract-idle" else passed_over_archive(int(operation.split(":")[1]))
        call = lambda: qc.extract_tarball(data, path)
    print("calling", flush=True)
    in_call = True
    try:
        result = call()
        outcome = {{"returned": result}}
    except BaseException as e:
        outcome = {{"raised": type(e).__name__}}
    in_call = False
    outcome.update(handled=handled)
    print(json.dumps(outcome), flush=True)
""")


def passed_over_archive(members):
    """Members of 50 MB of zeros at the top level, which extraction passes
    over, each the same DEFLATE blocks repeated: about 50 KB of input a
    member, about 1.5 s of inflating per 100 members here; then a refused
    member. Self-contained blocks that end on a byte boundary may follow one
    another anywhere."""
    import zlib
    from archive_builders import header

    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    segment = compressor.compress(header(b"README", 50 << 20) + bytes(50 << 20))
    segment += compressor.flush(zlib.Z_FULL_FLUSH)
    return gzip_framed(segment * members + refused_end())


def idle_archive():
    """100 MB of empty DEFLATE blocks, which inflate to nothing for about
    twelve seconds here, then a refused member."""
    from archive_builders import BitWriter

    blocks = BitWriter()
    for _ in range(4):  # 4 blocks of 10 bits: whole bytes
        blocks.value(0, 1)  # not the last block
        blocks.value(1, 2)  # fixed Huffman codes
        blocks.code(0, 7)  # end of block
    four = blocks.bytes()
    return gzip_framed(four * ((100 << 20) // len(four) - 100) + refused_end())


def refused_end():
    """The last DEFLATE blocks of an archive: a member whose name climbs out
    of the destination, which a call that reaches it refuses, and the end."""
    import zlib
    from archive_builders import END, header

    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(header(b"package/../escape", 0) + END) + compressor.flush()


def gzip_framed(deflate):
    # The trailer is never read: the reader stops at the end blocks, or
    # earlier.
    return b"\x1f\x8b\x08\0\0\0\0\0\0\xff" + deflate + bytes(8)


class Child:
    def __init__(self, operation, path, handler="raising"):
        self.process = subprocess.Popen(
            [sys.executable, "-c", CHILD.format(tests=TESTS, lockfile=LOCKFILE, abc=ABC), operation, str(path), handler],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert self.process.stdout.readline() == "calling\n", self.process.stderr.read()
        time.sleep(SETTLE)

    def signal(self, signum):
        self.process.send_signal(signum)

    def outcome(self):
        try:
            out, err = self.process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            pytest.fail("the call went on after the signal")
        assert self.process.returncode == 0, err
        return json.loads(out)


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "skills.lock"
    os.mkfifo(path)
    return path


@pytest.fixture
def destination(tmp_path):
    return tmp_path / "dest"


@pytest.fixture
def fifo_link(fifo):
    link = fifo.parent / "link.lock"
    link.symlink_to(fifo.name)
    return link


# Each would otherwise block until a peer opens the FIFO, inflate for about
# nine or twelve seconds, or hash for about two.
CALLS = [("read", "fifo"), ("read", "fifo_link"), ("write", "fifo"), ("extract:600", "destination"),
         ("extract-idle", "destination"), ("verify", "destination")]


@pytest.mark.parametrize("operation, place", CALLS)
@pytest.mark.parametrize("signum, raised", [(signal.SIGINT, "KeyboardInterrupt"), (signal.SIGUSR1, "FromHandler")],
                         ids=["ctrl-c", "raising-handler"])
def test_a_signal_ends_a_blocked_or_long_call_with_the_handlers_exception(operation, place, signum, raised, request):
    child = Child(operation, request.getfixturevalue(place))
    child.signal(signum)
    outcome = child.outcome()
    assert outcome.get("raised") == raised, outcome


def test_a_handler_that_returns_lets_a_fifo_read_go_on(fifo):
    child = Child("read", fifo, handler="returning")
    child.signal(signal.SIGUSR1)
    with open(fifo, "w") as peer:
        peer.write(LOCKFILE)
    outcome = child.outcome()
    assert outcome == {**outcome, "returned": COMPACT, "handled": HANDLED_IN_CALL}


def test_a_handler_that_returns_lets_a_fifo_write_go_on(fifo):
    child = Child("write", fifo, handler="returning")
    child.signal(signal.SIGUSR1)
    with open(fifo) as peer:
        written = peer.read()
    outcome = child.outcome()
    assert outcome == {**outcome, "returned": None, "handled": HANDLED_IN_CALL}
    assert json.loads(written) == json.loads(LOCKFILE)


def test_a_handler_that_hashes_inside_a_long_digest_leaves_it_whole(destination):
    # The digest under way keeps its thread's context; the handler's makes one of its own.
    child = Child("verify-match", destination, handler="hashing")
    child.signal(signal.SIGUSR1)
    outcome = child.outcome()
    assert outcome == {**outcome, "returned": True, "handled": [[True, ABC]]}


def test_a_handler_that_returns_lets_an_extraction_go_on(destination):
    # About three seconds of inflating, so that the signal lands inside it;
    # the call goes on to its end, the refusal of the last member.
    child = Child("extract:200", destination, handler="returning")
    child.signal(signal.SIGUSR1)
    outcome = child.outcome()
    assert outcome == {**outcome, "raised": "OSError", "handled": HANDLED_IN_CALL}
