"""The launcher's built-in update test (--update-smoke-test) in the real LumvikGRLauncher.exe,
each run its own process, with the real worker beside it in a scratch launcher folder and the
publisher stand-in serving version 1.0.0.1 over plain HTTP on 127.0.0.1."""
import os
import shutil
import subprocess

import pytest

from conftest import BIN, BUILD, to_windows, wine_command
from standins.publisher import publisher_factory  # noqa: F401  (fixture)
from standins.release_builder import Release

LAUNCHER = BIN / "LumvikGRLauncher.exe"
CHILD = BUILD / "tests-bin" / "lumvik_child_standin.exe"

pytestmark = pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs an X display (Xvfb)")


@pytest.fixture
def host(publisher_factory):
    host = publisher_factory(tls=False)
    rel = Release(version="1.0.0.1")
    rel.set_file("data/realm.data", b"realm")
    rel.set_file("resources/models/a.dat", b"model")
    rel.set_file("update/ZOR_x64.exe", b"MZ64")
    rel.publish(host.root)
    return host


class Scratch:
    """A launcher folder with the launcher and the real worker, a game folder that holds version
    1.0.0.1, and a configuration naming both."""

    def __init__(self, cdir, catalog):
        self.launcher_dir = cdir / "launcher"
        self.launcher_dir.mkdir()
        shutil.copy(LAUNCHER, self.launcher_dir)
        shutil.copy(BIN / "LumvikGRUpdateWorker.exe", self.launcher_dir)
        self.root = cdir / "game"
        (self.root / ".lumvik-update").mkdir(parents=True)
        self.installed("1.0.0.1")
        self.config = cdir / "cfg" / "lumvik-launcher.ini"
        self.config.parent.mkdir()
        lines = ["[Launcher]", f"Root={to_windows(self.root)}", "Architecture=x64", "[Update]"]
        if catalog is not None:
            lines.append(f"CatalogUrl={catalog}")
        self.config.write_bytes(("\r\n".join(lines) + "\r\n").encode())

    def installed(self, version):
        (self.root / ".lumvik-update" / "installed-version").write_bytes(version.encode())

    @property
    def missing_root(self):
        return self.root.parent / (self.root.name + "-not-installed")

    def run(self, time_scale="6"):
        """The exit code. The scale stretches the test's 5 s wait per check run, so that a loaded
        machine's slow process start is no failure (a scale below 1 shortens it)."""
        env = dict(os.environ, LUMVIK_HOOK_TIME_SCALE=time_scale)
        proc = subprocess.run(
            wine_command(self.launcher_dir / "LumvikGRLauncher.exe",
                         ["--update-smoke-test", "--config", to_windows(self.config)]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=240)
        return proc.returncode


def test_passes_against_the_loopback_catalog_and_leaves_no_missing_root(host, cdir):
    s = Scratch(cdir, host.url("/latest.json"))
    assert s.run() == 0
    # both check runs asked the catalog; the second one, for a root that does not exist,
    # made nothing there
    assert len(host.requests("/latest.json")) >= 2
    assert not s.missing_root.exists()


@pytest.mark.parametrize("catalog", [
    "https://localhost:{port}/latest.json",
    "http://localhost:{port}/latest.json",
    "http://127.0.0.10:{port}/latest.json",
    None,
])
def test_a_catalog_not_on_127_0_0_1_gives_33_before_any_check(host, cdir, catalog):
    s = Scratch(cdir, catalog and catalog.format(port=host.port))
    assert s.run() == 33
    assert host.requests() == []


def test_no_worker_beside_the_launcher_gives_34(host, cdir):
    s = Scratch(cdir, host.url("/latest.json"))
    (s.launcher_dir / "LumvikGRUpdateWorker.exe").unlink()
    assert s.run() == 34
    assert host.requests() == []


def test_an_older_installed_version_gives_34(host, cdir):
    s = Scratch(cdir, host.url("/latest.json"))
    s.installed("1.0.0.0")
    assert s.run() == 34


def test_a_check_that_never_ends_gives_34_after_the_wait(host, cdir):
    s = Scratch(cdir, host.url("/latest.json"))
    worker = s.launcher_dir / "LumvikGRUpdateWorker.exe"
    shutil.copy(CHILD, worker)
    (s.launcher_dir / "LumvikGRUpdateWorker.steps").write_text("sleep 600000\n")
    assert s.run(time_scale="0.1") == 34  # 500 ms, then the launcher ends the stand-in


def test_something_at_the_missing_root_gives_35(host, cdir):
    s = Scratch(cdir, host.url("/latest.json"))
    s.missing_root.mkdir()
    assert s.run() == 35
