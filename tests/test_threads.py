"""Calls from several Python threads: long native work lets other threads run,
concurrent calls do not disturb one another, and memory exhaustion is a
MemoryError. No test here asserts a time or a speed."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import host
import quillet_core as qc
from archive_builders import gz, tar_bytes


def lockfile_text(skills, tag=""):
    return json.dumps({"lockfileVersion": 1, "skills": {
        f"skill-{i:05}": {"resolved": f"registry.test/{tag}{i}", "integrity": "sha512-" + "A" * 86 + "==",
                          "permissions": {"network": {"outbound": [f"api{i}.test"]}, "subprocess": False},
                          "audit_score": i % 100, "dependencies": {"base": "^1.0.0"}}
        for i in range(skills)}})


class Heartbeat:
    """A thread counting beats. Forced switches are turned off meanwhile, so
    it can only beat while the main thread waits or has released the lock."""

    def __init__(self):
        self.beats = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            self.beats += 1
            time.sleep(0.0005)

    def beats_during(self, call):
        before = self.beats
        call()
        return self.beats - before


@pytest.fixture
def heartbeat():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    beating = Heartbeat()
    beating.thread.start()
    try:
        yield beating
    finally:
        beating.stop.set()
        beating.thread.join()
        sys.setswitchinterval(interval)


def test_heartbeat_runs_during_a_long_extraction(heartbeat, tmp_path):
    archive = gz(tar_bytes([("package/big.bin", bytes(range(256)) * (160 * 1024))]), level=1)  # 40 MiB
    assert heartbeat.beats_during(lambda: qc.extract_tarball(archive, str(tmp_path / "out"))) > 0
    assert (tmp_path / "out" / "big.bin").stat().st_size == 40 * 1024 * 1024


def test_heartbeat_runs_during_a_100_mb_integrity_check(heartbeat):
    data = bytes(100 * 1024 * 1024)
    expected = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
    assert heartbeat.beats_during(lambda: qc.verify_integrity(data, expected)) > 0


def test_heartbeat_runs_during_a_large_lockfile_read(heartbeat, tmp_path):
    path = str(tmp_path / "skills.lock")
    qc.write_lockfile(path, lockfile_text(20_000))
    assert heartbeat.beats_during(lambda: qc.read_lockfile(path)) > 0


def test_heartbeat_runs_while_a_few_long_versions_meet_long_terms(heartbeat):
    # Two hundred versions and 32 terms, each some 100 KB of pre-release tag:
    # few entries, but long work, done without the lock.
    tag = "1." * 50_000
    available = [f"1.0.0-{tag}{i}" for i in range(100, 300)]
    range_text = ", ".join(f">=1.0.0-{tag}{t}" for t in range(32))
    result = []
    assert heartbeat.beats_during(lambda: result.append(qc.resolve_version(available, range_text))) > 0
    assert result == [available[-1]]


def package_files(k):
    return {f"package/d{j % 7}/s{j % 3}/f{j}.txt": f"{k}:{j};".encode() * (j % 97 + 1) for j in range(300)}


def test_threads_extract_different_archives_into_different_folders_at_once(tmp_path):
    threads = 8
    packages = [package_files(k) for k in range(threads)]
    archives = [gz(tar_bytes(list(files.items()))) for files in packages]
    start = threading.Barrier(threads)

    def extract(job):
        round_, k = job
        start.wait()
        return qc.extract_tarball(archives[k], str(tmp_path / f"r{round_}" / f"dest{k}"))

    for round_ in range(3):
        with ThreadPoolExecutor(threads) as pool:
            written = list(pool.map(extract, [(round_, k) for k in range(threads)]))
        for k, files in enumerate(packages):
            names = [name.removeprefix("package/") for name in files]
            assert written[k] == names
            dest = tmp_path / f"r{round_}" / f"dest{k}"
            assert all((dest / name).read_bytes() == files["package/" + name] for name in names)


def test_a_reader_sees_whole_documents_while_a_writer_replaces_the_file(tmp_path):
    path = str(tmp_path / "skills.lock")
    documents = [lockfile_text(400, "a/"), lockfile_text(300, "b/")]
    compact = set()
    for document in documents:
        qc.write_lockfile(path, document)
        compact.add(qc.read_lockfile(path))
    done = threading.Event()
    failures = []

    def write():
        try:
            for i in range(150):
                qc.write_lockfile(path, documents[i % 2])
        except OSError as e:
            failures.append(e)
        finally:
            done.set()

    writer = threading.Thread(target=write)
    writer.start()
    reads = []
    while not done.is_set():
        reads.append(qc.read_lockfile(path))
    writer.join()
    assert not failures, failures
    assert reads and set(reads) <= compact


@pytest.mark.parametrize("count, long_every", [
    pytest.param(2000, 1, id="a short list, its items held once the lock is released"),
    pytest.param(20_000, 2, id="a long list, copied as it is converted (texts up to 64 bytes) or held"),
])
def test_list_items_stay_alive_while_another_thread_replaces_them(count, long_every):
    # In a child whose every object lives in the C allocator, where the
    # sanitized build sees any read after a free.
    child = run_child(f"""
        import threading
        import quillet_core as qc
        build = "+" + "b" * 600

        def versions(major):
            return ["".join([major, ".", str(i), ".0", build * (i % {long_every} == 0)]) for i in range({count})]

        available = versions("1")
        stop = threading.Event()

        def churn():
            # Each round frees the previous round's strings.
            while not stop.is_set():
                available[:] = versions(str(1 + int(available[0][0]) % 2))

        churner = threading.Thread(target=churn)
        churner.start()
        try:
            results = {{qc.resolve_version(available, ">=0.0.0") for _ in range(200)}}
        finally:
            stop.set()
            churner.join()
        assert results <= {{versions("1")[-1], versions("2")[-1]}}, results
    """, env=dict(os.environ, PYTHONMALLOC="malloc"))
    assert child.returncode == 0, child.stderr


def test_every_function_from_several_threads_at_once(tmp_path):
    budget = qc.Permissions(["*.a.test"], ["r/**"], ["w/**"], False)
    skill = qc.Permissions(["x.a.test", "evil.test"], ["r/x"], ["q"], True)
    data = bytes(range(256)) * 64
    integrity = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
    versions = [f"{i % 7}.{i % 13}.{i}" for i in range(1000)]
    files = package_files(0)
    archive = gz(tar_bytes(list(files.items())))
    document = lockfile_text(50)
    start = threading.Barrier(8)

    def work(k):
        start.wait()
        for round_ in range(5):
            assert qc.verify_integrity(data, integrity) == integrity
            assert qc.resolve_version(versions, "^6") == "6.12.909"
            assert qc.is_path_allowed("r/x/y", ["w/**", "r/**"]) and not qc.is_domain_allowed("b.test", ["a.test"])
            assert [v.requested for v in qc.collect_permission_violations(budget, skill, "s")] == \
                ["true", "evil.test", "q"]
            path = str(tmp_path / f"{k}.lock")
            qc.write_lockfile(path, document)  # each thread its own file: temporaries beside each other
            assert json.loads(qc.read_lockfile(path))["skills"].keys() == json.loads(document)["skills"].keys()
            written = qc.extract_tarball(archive, str(tmp_path / f"out{k}-{round_}"))
            assert len(written) == len(files)

    with ThreadPoolExecutor(8) as pool:
        list(pool.map(work, range(8)))


def test_threads_keep_lockfile_buffers_of_their_own(tmp_path):
    """Each thread reads and writes through buffers that it keeps between its
    calls, and gives back after a document too large to keep (the largest
    here): whatever the order of sizes, no thread ever gets another's text or
    a text left from its own previous call."""
    documents = [lockfile_text(n, f"{n}/") for n in (1, 300, 50_000)]
    expected = []
    for n, document in enumerate(documents):
        path = str(tmp_path / f"expected{n}.lock")
        qc.write_lockfile(path, document)
        expected.append((open(path, "rb").read(), qc.read_lockfile(path)))
    start = threading.Barrier(4)

    def work(k):
        path = str(tmp_path / f"{k}.lock")
        start.wait()
        for n in [(k + i) % 3 for i in range(5)]:
            qc.write_lockfile(path, documents[n])
            assert open(path, "rb").read() == expected[n][0]
            assert qc.read_lockfile(path) == expected[n][1]

    with ThreadPoolExecutor(4) as pool:
        list(pool.map(work, range(4)))


def run_child(code, timeout=120, env=None):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout, cwd=os.path.dirname(__file__), env=env)


@host.posix_only("named pipes (mkfifo)")
def test_a_fifo_as_lockfile_blocks_only_the_calling_thread(tmp_path):
    # In a child process: if the call held the lock while it waits for a
    # writer, the child would hang and be killed, instead of the suite.
    fifo = tmp_path / "skills.lock"
    os.mkfifo(fifo)
    child = run_child(f"""
        import errno, os, threading, time
        import quillet_core as qc
        result = []
        reader = threading.Thread(target=lambda: result.append(qc.read_lockfile({str(fifo)!r})), daemon=True)
        reader.start()
        while True:  # Python code runs here while the reader waits in the call
            try:
                fd = os.open({str(fifo)!r}, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:
                assert e.errno == errno.ENXIO  # no reader yet
                time.sleep(0.001)
        os.write(fd, b'{{"lockfileVersion": 1, "skills": {{}}}}')
        os.close(fd)
        reader.join()
        print(result[0])
    """, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout == '{"lockfileVersion":1,"skills":{}}\n'


MEMORY_LIMITED = """
    import resource
    import quillet_core as qc

    def limit_memory(extra):
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (size + extra, resource.RLIM_INFINITY))

    {setup}
    limit_memory(256 * 1024 * 1024)
    try:
        {call}
    except MemoryError as e:
        assert isinstance(e, Exception) and type(e) is MemoryError
        print("MemoryError")
"""


under_sanitizer = pytest.mark.skipif("san.so" in os.environ.get("LD_PRELOAD", ""),
                                     reason="a sanitizer's allocator ends the process on exhaustion")
address_space_limit = host.posix_only("an address-space limit (RLIMIT_AS)")


def raises_memory_error(setup, call):
    child = run_child(MEMORY_LIMITED.format(setup=setup, call=call))
    assert child.returncode == 0, child.stderr
    return child.stdout == "MemoryError\n"


@pytest.fixture(scope="module")
def memory_limit():
    """Skips where the address-space limit is not enforced: without it, the
    calls below would take the machine's memory instead of failing."""
    if not raises_memory_error("", "bytearray(1 << 30)"):
        pytest.skip("RLIMIT_AS is not enforced here (qemu-user, for one, accepts it and ignores it)")


@under_sanitizer
@address_space_limit
def test_memory_exhaustion_while_converting_arguments_raises_memory_error(memory_limit):
    # Converting the list needs 24 bytes an entry: far beyond the limit.
    assert raises_memory_error("available = ['1.0.0'] * 40_000_000", "qc.resolve_version(available, '*')")


@under_sanitizer
@address_space_limit
def test_memory_exhaustion_with_the_lock_released_raises_memory_error(memory_limit, tmp_path):
    # Reads until memory runs out, with the lock released.
    endless = tmp_path / "endless.lock"
    endless.symlink_to("/dev/zero")
    assert raises_memory_error("", f"qc.read_lockfile({str(endless)!r})")
