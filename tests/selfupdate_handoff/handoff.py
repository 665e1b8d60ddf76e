"""A launcher folder on C: of the test prefix with fake launcher V0 installed and a staged release
(fake V1 and three more programs) in its self-update cache folder, as a download leaves it; runs
of the real applier (apply.exe) and recovery program against it, with the old launcher as parent."""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import time
import uuid
from pathlib import Path, PureWindowsPath

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from conftest import BIN, BUILD, DRIVE_C, WINE_RUN, Run, from_windows, to_windows, wine_command

TOP = Path(__file__).resolve().parents[2]
KEY = TOP / "tests" / "keys" / "catalog-test-only.key"
FAKES = BUILD / "fixtures" / "launcher"
SELFUPDATE = BIN / "LumvikGRSelfUpdate.exe"
RECOVERY = BIN / "LumvikGRLauncherRecovery.exe"
V0_VERSION, V1_VERSION = "0.3.0.10", "0.3.0.11"
OTHERS = ["LumvikGRUpdateWorker.exe", "LumvikPckTool.exe", "LumvikGRSelfUpdate.exe"]
PROGRAMS = ["LumvikGRLauncher.exe"] + OTHERS
# Waits of the applier and the fakes at a tenth: 6 s to confirm, 9 s for the parent, 0.2 s alive.
TIME_SCALE = "0.1"
# For runs that must confirm: 30 s for the new launcher's start, which a crowded machine can
# stretch past 6 s.
CONFIRM_SCALE = "0.5"


def running_programs(folder_name: str) -> list:
    """The processes whose command line names this folder: what held a timed-out run open."""
    ps = subprocess.run(["ps", "-eo", "pid,etimes,args"], capture_output=True, text=True).stdout
    return [line.strip() for line in ps.splitlines() if folder_name in line]


# Runs whose fault seam killed them but that were still there this long after: Wine can leave a
# process blocked in its own termination (its one remaining thread waits on a lock of Wine's
# after the server ended the others), and the harness then ends it.
STUCK_END_SECONDS = 10
FINISHED_KILLS: list = []


def trace_file(env: dict):
    """The fault trace a run writes (LUMVIK_HOOK_FAULT_TRACE, a C: path), or None."""
    win = env.get("LUMVIK_HOOK_FAULT_TRACE")
    return from_windows(win) if win else None


def seam_killed(trace: Path) -> bool:
    """Whether the seam has written its kill into the trace (its last line)."""
    try:
        lines = trace.read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return False
    return bool(lines) and lines[-1] == "- killed"


def process_state(pid: int) -> str:
    """A process's threads as "tid name state kernel-wait", or that it is gone."""
    threads = []
    try:
        for task in sorted(Path(f"/proc/{pid}/task").iterdir(), key=lambda t: int(t.name)):
            try:
                name = (task / "comm").read_text().strip()
                state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
                wait = (task / "wchan").read_text().strip() or "-"
            except OSError:
                continue
            threads.append(f"{task.name} {name} {state} {wait}")
    except OSError:
        return "gone"
    return "; ".join(threads) or "gone"


def native_stacks(pid: int) -> str:
    """The process's native stacks, where gdb is on the machine (else nothing)."""
    if not shutil.which("gdb"):
        return ""
    try:
        r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 30"],
                           capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "\nnative stacks: gdb did not answer within 60 s"
    frames = [line for line in r.stdout.splitlines() if line.startswith(("#", "Thread "))]
    return "\nnative stacks:\n" + "\n".join(frames)


def pipe_holders(fd: int) -> list:
    """The processes that hold the other end of our pipe fd open: "pid command line"."""
    wanted = f"pipe:[{os.fstat(fd).st_ino}]"
    holders = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit() or int(proc.name) == os.getpid():
            continue
        try:
            if any(os.readlink(f) == wanted for f in (proc / "fd").iterdir()):
                args = (proc / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
                holders.append(f"{proc.name} {args.strip()}")
        except OSError:
            continue
    return holders


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def local_app_data() -> Path:
    users = DRIVE_C / "users"
    for user in [os.environ.get("USER", "root"), "root"] + sorted(p.name for p in users.iterdir()):
        p = users / user / "AppData" / "Local"
        if p.is_dir():
            return p
    raise AssertionError("no local application data folder in the prefix")


def cache_key(root_win: str) -> str:
    return sha(str(PureWindowsPath(root_win)).lower().encode())[:16]


def sign(catalog: dict) -> bytes:
    seed = base64.b64decode(KEY.read_text().strip())
    payload = json.dumps(catalog, separators=(",", ":")).encode()
    signature = Ed25519PrivateKey.from_private_bytes(seed).sign(payload)
    return json.dumps({"payload": base64.b64encode(payload).decode(),
                       "signature": base64.b64encode(signature).decode()}).encode()


class Folder:
    """One launcher folder with V0 installed and a release of V1 staged."""

    def __init__(self, base: Path, v1_launcher: bytes = None, version: str = V1_VERSION):
        self._place(base)
        self.root.mkdir(parents=True)
        self.old = {"LumvikGRLauncher.exe": (FAKES / "v0" / "fake_launcher_v0.exe").read_bytes()}
        self.new = {"LumvikGRLauncher.exe": v1_launcher or (FAKES / "v1" / "fake_launcher_v1.exe").read_bytes()}
        for name in OTHERS:
            self.old[name] = f"old {name} {V0_VERSION}\n".encode() * 64
            self.new[name] = f"new {name} {version}\n".encode() * 80
        for name, data in self.old.items():
            (self.root / name).write_bytes(data)
        shutil.copyfile(RECOVERY, self.root / "LumvikGRLauncherRecovery.exe")
        self.version = version
        self._write_config()
        self.stage_release()

    def _place(self, base: Path):
        """The paths of a launcher folder below base, its configuration, log and cache folder."""
        self.base = base
        self.root = base / "launcher"
        self.root_win = to_windows(self.root)
        self.config = base / "config" / "lumvik-launcher.ini"
        self.log = self.config.parent / "fake-launcher.log"
        self.cache = local_app_data() / "LumvikGRLauncher" / "self-updates" / cache_key(self.root_win)
        self.tx = self.root / ".lumvik-launcher-update"
        self.mutex = uuid.uuid4().hex[:12]

    def _write_config(self):
        self.config.parent.mkdir(parents=True)
        self.config.write_text("[launcher]\n")

    def copy_into(self, base: Path, root_snapshot: Path) -> "Folder":
        """Another launcher folder holding a copy of a saved launcher folder (its cache left empty)."""
        other = Folder.__new__(Folder)
        other.__dict__.update(self.__dict__)
        other._place(base)
        shutil.copytree(root_snapshot, other.root, symlinks=True)
        other._write_config()
        return other

    def stage_release(self):
        if self.cache.exists():
            shutil.rmtree(self.cache)
        stage = self.cache / "stage"
        stage.mkdir(parents=True)
        files = []
        for name in PROGRAMS:
            (stage / name).write_bytes(self.new[name])
            files.append({"name": name, "size": len(self.new[name]), "sha256": sha(self.new[name])})
        catalog = {"schema": 1, "version": self.version, "minimum": "0.3.0.1",
                   "url": "https://localhost/lumvikupdates/launcher/setup.exe", "size": 4096,
                   "sha256": sha(b"setup " + self.version.encode()), "files": files}
        self.catalog = catalog
        (self.cache / "prepared.json").write_bytes(sign(catalog))
        shutil.copyfile(SELFUPDATE, self.cache / "apply.exe")

    # What the folder holds.
    def programs(self) -> dict:
        return {name: (self.root / name).read_bytes() if (self.root / name).exists() else None
                for name in PROGRAMS}

    def is_old(self) -> bool:
        return self.programs() == self.old

    def is_new(self) -> bool:
        return self.programs() == self.new

    def tx_names(self) -> list:
        return sorted(p.name for p in self.tx.iterdir()) if self.tx.exists() else []

    def litter(self) -> list:
        """Temporary names anywhere in the launcher folder or the cache folder."""
        found = []
        for top in (self.root, self.cache):
            for p in top.rglob("*"):
                if p.name.startswith((".copy-", ".write-", ".download-")):
                    found.append(str(p.relative_to(self.base.parent)))
        return found

    def log_lines(self) -> list:
        return self.log.read_text().splitlines() if self.log.exists() else []

    def apply_error(self):
        p = self.cache / "apply-error.txt"
        return p.read_text(encoding="utf-8") if p.exists() else None

    # Runs.
    def env(self, **extra) -> dict:
        env = dict(os.environ, LUMVIK_HOOK_TIME_SCALE=TIME_SCALE, LUMVIK_FAKE_MUTEX_SUFFIX=self.mutex,
                   LUMVIK_FAKE_LIFETIME_MS="20000")
        env.pop("LUMVIK_HOOK_FAULT", None)
        env.pop("LUMVIK_HOOK_FAULT_TRACE", None)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def start_v0(self, *args, **env) -> tuple:
        """The installed launcher as the applier's parent: (Popen, Windows pid) once its start
        line is logged; a start that ends or hangs before it fails the test."""
        before = len(self.log_lines())
        stderr_path = self.base / "v0-stderr.txt"
        with open(stderr_path, "wb") as stderr:
            proc = subprocess.Popen([WINE_RUN, str(self.root / "LumvikGRLauncher.exe"), "--config",
                                     to_windows(self.config), "--fake-wait-handoff", to_windows(self.cache), *args],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                                    env=self.env(**env))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for line in self.log_lines()[before:]:
                if line.startswith("start "):
                    return proc, int(line.split()[2])
            code = proc.poll()
            if code is not None and not any(l.startswith("start ") for l in self.log_lines()[before:]):
                said = stderr_path.read_bytes().decode("utf-8", "replace").strip()
                raise AssertionError(f"fake launcher V0 ended before its start line: exit {code}, "
                                     f"stderr {said!r}, log {self.log_lines()[before:]}")
            time.sleep(0.05)
        proc.kill()
        said = stderr_path.read_bytes().decode("utf-8", "replace").strip()
        raise AssertionError(f"fake launcher V0 logged no start line in 60 s: stderr {said!r}, log "
                             f"{self.log_lines()[before:]}, still running: {running_programs(self.base.name)}")

    def apply(self, parent: int, timeout=120, **env) -> Run:
        args = ["--mode", "apply", "--root", self.root_win, "--parent", str(parent),
                "--config", to_windows(self.config), "--lang", "en"]
        return self.run(self.cache / "apply.exe", args, timeout, self.env(**env))

    def rescue(self, *args, timeout=120, **env) -> Run:
        return self.run(self.root / "LumvikGRLauncherRecovery.exe", list(args), timeout, self.env(**env))

    def run(self, exe, args, timeout, env) -> Run:
        # The programs a run starts share its output pipe, so the run ends when the last of them
        # does; a time-out names the program's own state, what still held its output, what was
        # still running and what the fakes logged.
        proc = subprocess.Popen(wine_command(exe, args), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        trace = trace_file(env)
        end, killed_at = time.monotonic() + timeout, None
        while True:
            try:
                out, err = proc.communicate(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass
            now = time.monotonic()
            if killed_at is None and trace and seam_killed(trace):
                killed_at = now
            if killed_at is not None and now - killed_at > STUCK_END_SECONDS and proc.poll() is None:
                # The seam's kill, left hanging by Wine inside the termination it asked for: its
                # other threads are ended, so ending it here is the same power cut. Counted and
                # reported by the suites, never hidden. (A program that has ended while the
                # launcher it started still holds the output is not counted: poll reaps it.)
                FINISHED_KILLS.append(f"{Path(exe).name} {' '.join(args)}: {process_state(proc.pid)}")
                proc.kill()
                killed_at = float("inf")
                continue
            if now > end:
                self.time_out(proc, exe, timeout)
        return Run(subprocess.CompletedProcess(proc.args, proc.returncode, out, err))

    def time_out(self, proc, exe, timeout):
        state = process_state(proc.pid) + native_stacks(proc.pid)
        holders = pipe_holders(proc.stdout.fileno())
        proc.kill()
        try:
            out, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired as e:  # held open by another process
            out, err = e.stdout, e.stderr
        # A recovery program that failed says so on stdout before its box waits for a click.
        said = [(b or b"").decode("utf-8", "replace").strip() for b in (out, err)]
        raise AssertionError(f"{Path(exe).name} did not end within {timeout} s\n"
                             f"stdout: {said[0]!r}\nstderr: {said[1]!r}\n"
                             f"the program: {state}\nits output held by: {holders}\n"
                             f"still running: {running_programs(self.base.name)}\n"
                             f"fake log: {self.log_lines()}") from None

    def handoff(self, timeout=120, parent_args=(), **env):
        """V0 started as the parent, then apply.exe: (Run, V0's Popen)."""
        # The parent waits for the hand-off file however slow the machine is; the launchers the
        # applier starts get the lifetime asked for.
        v0, pid = self.start_v0(*parent_args, **dict(env, LUMVIK_FAKE_LIFETIME_MS=120000))
        run = self.apply(pid, timeout=timeout, **env)
        return run, v0

    def starts(self, version=None) -> list:
        """The logged launcher starts: (version, pid, kept, arguments) for each."""
        out = []
        for line in self.log_lines():
            parts = line.split(" ", 4)
            if parts[0] == "start" and (version is None or parts[1] == version):
                out.append((parts[1], int(parts[2]), parts[3] == "kept=1", parts[4] if len(parts) > 4 else ""))
        return out


def running(folder: Folder) -> int:
    """How many fakes of this folder started and have not logged their end (a kill logs none)."""
    lines = folder.log_lines()
    begun = sum(1 for line in lines if line.startswith(("start ", "holding ")))
    return begun - sum(1 for line in lines if line.startswith("end "))


def stop_launchers(folder: Folder):
    """Ends every fake launcher of this folder that still runs: they poll for "fake-stop" beside
    their log. (Never by process id: Wine reuses ids at once, so an old one may name another test's.)"""
    stop = folder.log.parent / "fake-stop"
    stop.write_text("stop")
    start = time.monotonic()
    ends, last_change = -1, start
    while time.monotonic() - start < 10:
        now_ends = sum(1 for line in folder.log_lines() if line.startswith("end "))
        if now_ends != ends:
            ends, last_change = now_ends, time.monotonic()
        elif time.monotonic() - last_change > 0.6:
            break
        time.sleep(0.05)
    stop.unlink()
