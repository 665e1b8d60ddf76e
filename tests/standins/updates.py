"""Releases of the stand-in client for the verify and update suites, runs of the real worker
against the publisher stand-in (whole, or read line by line while it runs), and views of an
installation and of the host's request log."""
import fcntl
import os
import random
import select
import subprocess
import time
from pathlib import Path

from conftest import BUILD, WORKER, Run, expect_words, to_windows, wine_command
from standins.release_builder import BLOCK, Release

FIXTURES = BUILD / "fixtures" / "client"
SHARED = b"the same block in two files"
F_SETPIPE_SZ = 1031


def pattern(n: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(n)


def client_release(version="1.0.0.0") -> Release:
    """A complete x64 client: its executable and private library, a two-block data file, two
    files made of one shared block, and a model file."""
    rel = Release(version=version)
    rel.set_file("update/ZOR_x64.exe", FIXTURES / "x64" / "ZOR_x64.exe")
    rel.set_file("update/lumvikcore.dll", FIXTURES / "x64" / "lumvikcore.dll")
    rel.set_file("data/realm.data", pattern(BLOCK + 200_000, 1))
    rel.set_file("resources/ui/a.txt", SHARED)
    rel.set_file("resources/ui/b.txt", SHARED)
    rel.set_file("resources/models/m.dat", pattern(300_000, 2))
    return rel


def release_tree(rel: Release) -> dict:
    return {path: rel.file_bytes(path) for path in rel.files}


def installed(root: Path) -> dict:
    """Every file of the installation by release path, the worker's state and the lock left out."""
    out = {}
    for p in sorted(root.rglob("*")):
        rel = p.relative_to(root).as_posix()
        if rel.split("/")[0] in (".lumvik-update", ".lumvik-launcher.lock") or not p.is_file():
            continue
        out[rel] = p.read_bytes()
    return out


def install(root: Path, rel: Release):
    """Puts a release's files in place directly (an installation made earlier)."""
    for path, data in release_tree(rel).items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(data)


def pending_update(publication: Path, root: Path):
    """Release 1 installed in root, release 2 (the first block of data/realm.data changed)
    published: (release 1, release 2, that block's SHA-256)."""
    old = client_release()
    old.publish(publication)
    install(root, old)
    new = client_release("1.0.0.1")
    new.change_block("data/realm.data", 0)
    new.publish(publication)
    return old, new, blocks_of(new.file_bytes("data/realm.data"))[0]


def state_names(root: Path) -> list:
    state = root / ".lumvik-update"
    return sorted(p.name for p in state.iterdir()) if state.exists() else []


def block_requests(host) -> list:
    return [r.path.rsplit("/", 1)[-1] for r in host.requests() if r.path.startswith("/chunks/")]


def blocks_of(data: bytes) -> list:
    import hashlib
    return [hashlib.sha256(data[i:i + BLOCK]).hexdigest() for i in range(0, len(data), BLOCK)]


def worker_args(mode, root, host, *extra):
    return ["-mode", mode, "-root", to_windows(root), "-catalog", host.url("/latest.json"),
            "-architecture", "x64", *extra]


def progress(run) -> list:
    return [f for f in run.fields if f[0] == "PROGRESS"]


def phases(run, leave_out=("transfer",)) -> list:
    """The run's phases in order, repeats of one phase in a row counted once."""
    out = []
    for f in progress(run):
        if f[1] in leave_out:
            continue
        if not out or out[-1] != f[1]:
            out.append(f[1])
    return out


class LiveRun:
    """The real worker read line by line while it runs. pipe_size shrinks the output pipe so
    that a reader that stops reading stops the worker at its next line; env: variables added
    to the worker's environment."""

    def __init__(self, args, pipe_size=None, env=None):
        self.proc = subprocess.Popen(wine_command(WORKER, [str(a) for a in args]),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     env=dict(os.environ, **env) if env else None)
        self.fd = self.proc.stdout.fileno()
        if pipe_size:
            fcntl.fcntl(self.fd, F_SETPIPE_SZ, pipe_size)
        self.buffer = b""
        self.lines = []
        self.eof = False

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return
        chunk = os.read(self.fd, 65536)
        if not chunk:
            self.eof = True
            return
        self.buffer += chunk
        *complete, self.buffer = self.buffer.split(b"\n")
        self.lines.extend(line.decode("utf-8", "replace") for line in complete)

    def until(self, predicate, timeout=60):
        """Reads until a line's fields satisfy predicate; returns those fields."""
        seen = 0
        end = time.monotonic() + timeout
        while True:
            while seen < len(self.lines):
                fields = self.lines[seen].split("\t")
                seen += 1
                if predicate(fields):
                    return fields
            if self.eof:
                raise AssertionError(f"the run ended first: {self.lines[-5:]}")
            if time.monotonic() > end:
                raise AssertionError(f"timed out waiting; last lines {self.lines[-5:]}")
            self._read(0.2)

    def pending_bytes(self) -> int:
        """Bytes written to the pipe that nobody has read yet."""
        import array
        import termios
        n = array.array("i", [0])
        fcntl.ioctl(self.fd, termios.FIONREAD, n)
        return n[0]

    def finish(self, timeout=120) -> Run:
        end = time.monotonic() + timeout
        while not self.eof and time.monotonic() < end:
            self._read(0.5)
        self.proc.wait(timeout=max(1, end - time.monotonic()))
        stderr = self.proc.stderr.read()
        out = "".join(line + "\n" for line in self.lines).encode()
        return expect_words(WORKER, Run(subprocess.CompletedProcess([], self.proc.returncode, out, stderr)))

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=30)
