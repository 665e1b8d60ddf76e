"""Shared fixtures of the end-to-end suites: the built programs under the build's Wine prefix,
test folders on C: of that prefix, and runs of the real programs with their output captured."""
import os
import subprocess
import sys
import uuid
from pathlib import Path, PureWindowsPath

import pytest

BUILD = Path(os.environ.get("LUMVIK_BUILD", Path(__file__).resolve().parents[1] / "build"))
BIN = Path(os.environ.get("LUMVIK_BIN", BUILD / "bin"))
WINEPREFIX = Path(os.environ.get("WINEPREFIX", BUILD / "wineprefix"))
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


def wine_command(exe, args):
    return [WINE_RUN, str(exe), *args]


def run_program(exe, args, timeout=120, **kw) -> Run:
    proc = subprocess.run(wine_command(exe, args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **kw)
    return Run(proc)


def run_worker(args, timeout=120) -> Run:
    r = run_program(WORKER, args, timeout=timeout)
    # The worker reports every end, a crash included, with at least one line, so exit 1 with
    # nothing on either stream is not its own end: it was seen once in CI under a heavy load,
    # with no trace of the run. Such a start is tried once more, and said so on stderr.
    if r.code == 1 and not r.stdout and not r.stderr:
        sys.stderr.write(f"worker {args[:2]}: silent exit 1, started again\n")
        r = run_program(WORKER, args, timeout=timeout)
    return r


@pytest.fixture
def worker():
    """Runs the real worker: worker(*args) -> Run."""
    assert WORKER.exists(), f"{WORKER} is not built"
    return lambda *args, timeout=120: run_worker([str(a) for a in args], timeout=timeout)
