"""A process forked while other threads are inside the module: the child's
calls must work. Each round is a fresh interpreter, so that the module's
first hash races the forks (whatever the module looks up once, it must have
looked up before any thread can be inside that look-up at a fork)."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(not hasattr(os, "fork"), reason="this host has no fork")

DATA = bytes(range(256)) * 16  # 4 KiB: hashed with the interpreter lock released
INTEGRITY = "sha512-" + base64.b64encode(hashlib.sha512(DATA).digest()).decode()

# Threads start hashing at the same moment as the main thread starts
# forking, child after child; every forked child hashes once and ends. A
# child that has not ended within the bound is killed and counted as hung.
CHILD = textwrap.dedent("""
    import json, os, signal, sys, threading, time
    import quillet_core as qc

    data, integrity, forks = bytes(range(256)) * 16, sys.argv[1], int(sys.argv[2])
    start, stop = threading.Barrier(5), threading.Event()

    def hash_until_stopped():
        start.wait()
        while not stop.is_set():
            qc.verify_integrity(data, integrity)

    threads = [threading.Thread(target=hash_until_stopped) for _ in range(4)]
    for thread in threads:
        thread.start()
    start.wait()
    pids = []
    for _ in range(forks):
        pid = os.fork()
        if pid == 0:
            try:
                os._exit(0 if qc.verify_integrity(data, integrity) == integrity else 1)
            except BaseException:
                os._exit(2)
        pids.append(pid)
    deadline = time.monotonic() + 20
    results = []
    for pid in pids:
        while (waited := os.waitpid(pid, os.WNOHANG))[0] == 0 and time.monotonic() < deadline:
            time.sleep(0.001)
        if waited[0] == 0:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            results.append("hung")
        else:
            results.append(os.waitstatus_to_exitcode(waited[1]))
    stop.set()
    for thread in threads:
        thread.join()
    print(json.dumps(results))
""")


def test_children_forked_while_threads_hash_can_hash():
    rounds, forks = 12, 25
    for _ in range(rounds):
        result = subprocess.run([sys.executable, "-W", "ignore", "-c", CHILD, INTEGRITY, str(forks)],
                                capture_output=True, text=True, timeout=600)
        assert result.returncode == 0, result.stderr
        outcomes = json.loads(result.stdout)
        assert outcomes == [0] * forks, f"{outcomes.count('hung')} of {forks} children hung: {outcomes}"
