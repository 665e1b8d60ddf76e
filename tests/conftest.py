"""Shared fixtures of the end-to-end suites: the built programs under the build's Wine prefix,
test folders on C: of that prefix, and runs of the real programs with their output captured."""
import fcntl
import os
import subprocess
import time
import uuid
from contextlib import contextmanager
from pathlib import Path, PureWindowsPath

import pytest

BUILD = Path(os.environ.get("LUMVIK_BUILD", Path(__file__).resolve().parents[1] / "build"))
BIN = Path(os.environ.get("LUMVIK_BIN", BUILD / "bin"))
# a script run's own prefix (scripts/wine-session.sh) comes before the build's
WINEPREFIX = Path(os.environ.get("LUMVIK_WINE_SESSION") or os.environ.get("WINEPREFIX") or BUILD / "wineprefix")
WINE_RUN = os.environ.get("LUMVIK_WINE_RUN", str(BUILD / "wine-run"))
DRIVE_C = WINEPREFIX / "drive_c"
WORKER = BIN / "LumvikGRUpdateWorker.exe"


def to_windows(path) -> str:
    """The Windows form of a Linux path below the prefix's drive_c (C:\\...), else its Z: form."""
    p = Path(path).absolute()
    try:
        rel = p.relative_to(DRIVE_C)
        return str(PureWindowsPath("C:\\", *rel.parts))
    except ValueError:
        return str(PureWindowsPath("Z:\\", *p.parts[1:]))


def from_windows(path: str) -> Path:
    """The Linux path of a C: path of the prefix (the inverse of to_windows)."""
    p = PureWindowsPath(path)
    assert p.drive.upper() == "C:", path
    return DRIVE_C.joinpath(*p.parts[1:])


@pytest.fixture
def cdir(request):
    """A fresh folder on C: of the test prefix (test roots never lie on Z:)."""
    name = "".join(c if c.isalnum() else "-" for c in request.node.name)[:60]
    path = DRIVE_C / "lumvik-tests" / f"{name}-{uuid.uuid4().hex[:8]}"
    path.mkdir(parents=True)
    return path


class Run:
    def __init__(self, proc: subprocess.CompletedProcess):
        self.code = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.lines = proc.stdout.decode("utf-8", "replace").split("\n")
        if self.lines and self.lines[-1] == "":
            self.lines.pop()
        self.fields = [line.split("\t") for line in self.lines]

    @property
    def last(self):
        return self.fields[-1] if self.fields else []

    def __repr__(self):
        return f"Run(code={self.code}, stdout={self.stdout[-2000:]!r}, stderr={self.stderr[-2000:]!r})"


@contextmanager
def shared_folder_of_the_build(name: str):
    """Held while a suite uses a folder that every run in this build folder shares (the
    release-flavour build, the screens' pictures): a second run of the suites waits here
    instead of overwriting what the first one is using."""
    with open(BUILD / f".{name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def wait_for(predicate, timeout=60, what=None, step=0.05):
    """predicate()'s first true value, asked every step seconds; once timeout has passed, its
    last (false) value, or an AssertionError naming what when what is given."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            break
        time.sleep(step)
    if not value and what is not None:
        raise AssertionError(f"{what}: not within {timeout} s")
    return value


def wine_command(exe, args):
    return [WINE_RUN, str(exe), *args]


class SilentEnd(AssertionError):
    """A program that must say something ended with nothing on either stream."""


def expect_words(exe, run: Run) -> Run:
    """run, unless it ended without a word: our programs report every end of theirs, a crash
    included, so a silent end is a kill from outside or a fault of the program, and fails the
    test (it is never run again)."""
    if not run.stdout and not run.stderr:
        raise SilentEnd(f"{Path(exe).name} ended with exit code {run.code} and nothing on standard "
                        "output or standard error: it was ended from outside, or ended without a word")
    return run


def run_program(exe, args, timeout=120, may_be_silent=False, **kw) -> Run:
    """A run of exe to its end. Every program the suites run says something at its end, except
    where the caller says it may not (may_be_silent: the self-updater's apply and rescue)."""
    proc = subprocess.run(wine_command(exe, args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **kw)
    run = Run(proc)
    return run if may_be_silent else expect_words(exe, run)


def run_without_a_reader(exe, args, timeout=60, **kw) -> Run:
    """A run whose standard output is a pipe that nobody reads any more: every write to it fails."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        proc = subprocess.run(wine_command(exe, args), stdin=subprocess.DEVNULL, stdout=write_end,
                              stderr=subprocess.PIPE, timeout=timeout, **kw)
    finally:
        os.close(write_end)
    return Run(subprocess.CompletedProcess(proc.args, proc.returncode, b"", proc.stderr))


def run_worker(args, timeout=120) -> Run:
    return run_program(WORKER, args, timeout=timeout)


@pytest.fixture
def worker():
    """Runs the real worker: worker(*args) -> Run."""
    assert WORKER.exists(), f"{WORKER} is not built"
    return lambda *args, timeout=120: run_worker([str(a) for a in args], timeout=timeout)
