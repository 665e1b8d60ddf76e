"""Fixtures of the self-updater's end-to-end suites: a launcher folder holding the real
self-updater and recovery program, runs of them, the release host on port 443 and a second
host on another port whose log proves that a refused redirect never reached it."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import BIN, DRIVE_C, Run, expect_words, from_windows, to_windows, wait_for, wine_command  # noqa: F401
from standins.launcher_release import LauncherReleaseHost, port_443_held
from standins.publisher import PublisherHost

SELFUPDATE = BIN / "LumvikGRSelfUpdate.exe"
RECOVERY = BIN / "LumvikGRLauncherRecovery.exe"
BUILT_VERSION = "0.3.0.10"


class LauncherFolder:
    def __init__(self, path: Path, bin_dir: Path = BIN):
        self.path = path
        shutil.copy(bin_dir / "LumvikGRSelfUpdate.exe", path / "LumvikGRSelfUpdate.exe")
        shutil.copy(bin_dir / "LumvikGRLauncherRecovery.exe", path / "LumvikGRLauncherRecovery.exe")
        self.cache = None

    @property
    def win(self) -> str:
        return to_windows(self.path)

    def command(self, mode, *extra):
        return wine_command(self.path / "LumvikGRSelfUpdate.exe", ["--mode", mode, "--root", self.win, *extra])

    def run(self, mode, *extra, timeout=120, env=None) -> Run:
        proc = subprocess.run(self.command(mode, *extra), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout,
                              env={**os.environ, **(env or {})})
        r = Run(proc) if mode in ("apply", "rescue") else expect_words(self.path / "LumvikGRSelfUpdate.exe", Run(proc))
        if r.fields and r.fields[0][0] == "CACHE":
            self.cache = from_windows(r.fields[0][1])
        return r

    def start(self, mode, *extra, env=None) -> subprocess.Popen:
        return subprocess.Popen(self.command(mode, *extra), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env={**os.environ, **(env or {})})

    def cache_state(self) -> dict:
        """Every file below the cache folder with its bytes (the lock file's content is empty)."""
        out = {}
        if self.cache and self.cache.exists():
            for p in sorted(self.cache.rglob("*")):
                if p.is_file():
                    out[str(p.relative_to(self.cache))] = p.read_bytes()
        return out

    def temporaries(self) -> list:
        if not self.cache or not self.cache.exists():
            return []
        return [p.name for p in self.cache.rglob(".*")]


@pytest.fixture
def launcher(cdir):
    assert SELFUPDATE.exists() and RECOVERY.exists()
    return LauncherFolder(cdir)


@pytest.fixture
def release_host(tmp_path):
    with port_443_held():
        host = LauncherReleaseHost(tmp_path / "release-host").start()
        yield host
        host.stop()


@pytest.fixture
def other_host(tmp_path):
    """A second listener (another port) serving the same paths: redirects to it must be refused."""
    host = PublisherHost(tmp_path / "other-host").start()
    yield host
    host.stop()


def expect_error(run, text, exact=True):
    assert run.code == 1, run
    assert run.fields[-1][0] == "ERROR", run
    if exact:
        assert run.fields[-1][1] == text, run
    else:
        assert text in run.fields[-1][1], run


