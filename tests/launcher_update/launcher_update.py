"""A scratch launcher folder on C: of the test prefix with the real launcher V0 (the main build,
0.3.0.10) installed beside the recovery program, started under Xvfb as a player would start it;
V1 (0.3.0.11) and a launcher built as 0.3.0.12 come from the second builds of the version unit.
The launcher's paint probe log says which launcher painted (pid, built-in version, token kept)
and what its status line showed; the UI helper presses the update dialog's buttons."""
import hashlib
import os
import shutil
import subprocess
from pathlib import Path

from conftest import BIN, BUILD, WINE_RUN, Run, run_program, to_windows, wait_for
from selfupdate_handoff.handoff import cache_key, local_app_data

V0, V1, V2 = "0.3.0.10", "0.3.0.11", "0.3.0.12"
BUILDS = {V0: BIN, V1: BUILD / "fixtures" / "launcher-builds" / V1, V2: BUILD / "fixtures" / "launcher-builds" / V2}
PROGRAMS = ["LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe", "LumvikPckTool.exe", "LumvikGRSelfUpdate.exe"]
HELPER = BUILD / "tests-bin" / "launcher_ui_helper.exe"
# Waits of the launcher and the applier are scaled by this factor. Half: the new launcher has
# 30 s to start, paint and write its marker (2 s after its window exists, not scaled) even on a
# loaded machine; a release that never confirms is rolled back after 15 s at a quarter.
SCALE_CONFIRMED = "0.5"
SCALE_UNCONFIRMED = "0.25"
# Bounds of the signal waits (never reached when things go right).
LONG = 240


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def program_files(launcher: str) -> dict:
    """The four programs of a build whose launcher carries that version: the self-updater of V0
    or V1 beside it, the worker and the package tool (which carry no version) of the main build."""
    selfupdate = V0 if launcher == V0 else V1
    return {"LumvikGRLauncher.exe": (BUILDS[launcher] / "LumvikGRLauncher.exe").read_bytes(),
            "LumvikGRUpdateWorker.exe": (BIN / "LumvikGRUpdateWorker.exe").read_bytes(),
            "LumvikPckTool.exe": (BIN / "LumvikPckTool.exe").read_bytes(),
            "LumvikGRSelfUpdate.exe": (BUILDS[selfupdate] / "LumvikGRSelfUpdate.exe").read_bytes()}


def helper(*args, timeout=LONG + 30) -> Run:
    r = run_program(HELPER, [str(a) for a in args], timeout=timeout)
    r.lines = [line.rstrip("\r") for line in r.lines]  # the console's line ends
    return r


def helper_start(*args) -> subprocess.Popen:
    return subprocess.Popen([WINE_RUN, str(HELPER), *[str(a) for a in args]], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def helper_line(proc: subprocess.Popen, timeout=LONG + 30) -> str:
    out, _ = proc.communicate(timeout=timeout)
    return out.decode("utf-8", "replace").strip()


class Paint:
    def __init__(self, index, fields):
        self.index = index  # its place among the paints of the log
        self.pid, self.version, self.kept = int(fields[1]), fields[2], fields[3] == "1"
        self.wall_us, self.since_created_us = int(fields[4]), int(fields[5])

    def __repr__(self):
        return f"Paint(pid={self.pid}, version={self.version}, kept={self.kept})"


class Install:
    """The launcher folder, its configuration, its self-update cache folder and its logs."""

    def __init__(self, base: Path):
        self.base = base
        self.root = base / "launcher"
        self.root.mkdir(parents=True)
        self.root_win = to_windows(self.root)
        self.installed = program_files(V0)
        for name, data in self.installed.items():
            (self.root / name).write_bytes(data)
        self.recovery = (BIN / "LumvikGRLauncherRecovery.exe").read_bytes()
        (self.root / "LumvikGRLauncherRecovery.exe").write_bytes(self.recovery)
        self.config = base / "config" / "lumvik-launcher.ini"
        self.config.parent.mkdir(parents=True)
        self.config.write_text("[Launcher]\nUILanguage=en\n")
        self.probe = base / "probe.log"
        self.trace = base / "trace.log"
        self.cache = local_app_data() / "LumvikGRLauncher" / "self-updates" / cache_key(self.root_win)
        self.tx = self.root / ".lumvik-launcher-update"
        shutil.rmtree(self.cache, ignore_errors=True)

    def env(self, scale: str, **extra) -> dict:
        env = dict(os.environ, LUMVIK_HOOK_TIME_SCALE=scale, LUMVIK_HOOK_PROBE_LOG=to_windows(self.probe),
                   LUMVIK_HOOK_FAULT_TRACE=to_windows(self.trace))
        for name in ("LUMVIK_HOOK_FAULT", "LUMVIK_HOOK_FIRST_PAINT"):
            env.pop(name, None)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def start(self, scale: str, **extra) -> subprocess.Popen:
        """The installed launcher, started as a player starts it (with our configuration)."""
        return subprocess.Popen([WINE_RUN, str(self.root / "LumvikGRLauncher.exe"), "--config", to_windows(self.config)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.env(scale, **extra))

    def self_updater(self, mode: str, scale: str = "1") -> Run:
        return run_program(self.root / "LumvikGRSelfUpdate.exe", ["--mode", mode, "--root", self.root_win],
                           may_be_silent=mode in ("apply", "rescue"), env=self.env(scale, LUMVIK_HOOK_FAULT_TRACE=""))

    # The probe log.
    def probe_lines(self) -> list:
        if not self.probe.exists():
            return []
        return [line.split("\t") for line in self.probe.read_text(encoding="utf-8").splitlines()]

    def paints(self) -> list:
        found = [f for f in self.probe_lines() if f[0] == "paint" and len(f) == 6]
        return [Paint(i, f) for i, f in enumerate(found)]

    def wait_paint(self, version: str, after: int = 0, timeout=LONG) -> Paint:
        """The first launcher of that version to paint after the first `after` paints (never by
        process id alone: Wine gives an ended process's id to the next one at once)."""
        found = wait_for(lambda: next((p for p in self.paints()[after:] if p.version == version), None), timeout)
        assert found, f"no launcher {version} painted: {self.probe_lines()}"
        return found

    def statuses(self, pid: int) -> list:
        return [f[2] for f in self.probe_lines() if f[0] == "status" and int(f[1]) == pid and len(f) == 3]

    # The folders.
    def programs(self) -> dict:
        return {name: (self.root / name).read_bytes() if (self.root / name).exists() else None for name in PROGRAMS}

    def tx_names(self) -> list:
        return sorted(p.name for p in self.tx.iterdir()) if self.tx.exists() else []

    def trace_lines(self) -> list:
        return self.trace.read_text(encoding="utf-8", errors="replace").splitlines() if self.trace.exists() else []

    def apply_error(self):
        p = self.cache / "apply-error.txt"
        return p.read_text(encoding="utf-8") if p.exists() else None

    def close_all(self):
        """Ends every launcher of this folder that still shows its window."""
        helper("closeall", self.root_win, LONG * 1000)

    def cleanup(self, applier: subprocess.Popen = None):
        """After a failed test, too: the applier (when watched) has ended and no launcher of the
        folder runs, so the next test's launcher finds no instance of this one."""
        if applier is not None and applier.poll() is None:
            try:
                applier.communicate(timeout=2 * LONG)
            except subprocess.TimeoutExpired:
                applier.kill()
        self.close_all()
        shutil.rmtree(self.base, ignore_errors=True)
        shutil.rmtree(self.cache, ignore_errors=True)


def close_launcher(pid: int):
    r = helper("close", pid, LONG * 1000)
    assert r.lines == ["closed"], r


def update_through_dialogs(install: Install, scale: str, answers=("Update launcher", "Restart now")):
    """V0 started; the player accepts the update and then the restart (the dialogs' yes buttons
    reading answers). Returns (V0's paint, the moment the restart was accepted in µs since 1970,
    the helper watching apply.exe)."""
    v0 = install.start(scale)
    old = install.wait_paint(V0)
    r = helper("answer", answers[0], LONG * 1000)
    assert r.code == 0, r
    watcher = helper_start("exitcode", to_windows(install.cache / "apply.exe"), 2 * LONG * 1000)
    r = helper("answer", answers[1], LONG * 1000)
    assert r.code == 0, r
    accepted = int(r.lines[0].split()[1])
    assert v0.wait(LONG) == 0
    return old, accepted, watcher
