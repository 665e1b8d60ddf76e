"""Releases that carry package overlays, for the worker's overlay suites: base packages made by
the real tool's --create, the stand-in client release with an overlay on top, the tool's own
view of an installed pair, and the worker's receipts."""
import hashlib
import json
import shutil
from pathlib import Path

import pytest

from conftest import WORKER
from standins.pcktool import TOOL, apply, extract, result, verify, write_tree
from standins.updates import (LiveRun, block_requests, blocks_of, client_release, installed,  # noqa: F401
                     phases, progress, release_tree, state_names, worker_args)

PACK = "resources/gfx.pck"


@pytest.fixture
def cdir(cdir):
    """The shared test folder, removed afterwards: these tests stage packages of up to 4 GiB."""
    yield cdir
    shutil.rmtree(cdir, ignore_errors=True)


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def base_pack(folder: Path, entries: dict, prefix="gfx") -> Path:
    """A published base package: the tool's --create on a folder of these entries."""
    src = write_tree(folder / "base-src", entries)
    pack = folder / "base" / (prefix.rsplit("/", 1)[-1] + ".pck")
    pack.parent.mkdir(parents=True, exist_ok=True)
    result(apply(pack, src, "--create", prefix=prefix))
    return pack


def overlay_release(version, base, entries, prefix="gfx"):
    """The stand-in client with the base package listed as a file and an overlay on it."""
    rel = client_release(version)
    rel.set_file(f"resources/{prefix}.pck", base)
    rel.add_pack(prefix, entries)
    return rel


def receipts(root: Path) -> dict:
    return json.loads((root / ".lumvik-update" / "packs.json").read_bytes())


def tool_verifies(pack: Path, entries: dict, folder: Path, prefix="gfx"):
    """The tool's verify of an installed pair against a folder holding exactly these entries."""
    if folder.exists():
        shutil.rmtree(folder)
    write_tree(folder, entries)
    return result(verify(pack, folder, prefix=prefix))


def extracted(pack: Path, entry: str, out: Path, prefix="gfx"):
    """An entry's bytes as the tool extracts them, or the tool's run when it fails."""
    r = extract(pack, entry, out, prefix=prefix)
    return out.read_bytes() if r.code == 0 else r


def tool_phases(run) -> list:
    """The relayed progress of the tool: (phase, done, total) of records in unit "entries"."""
    return [(f[1], int(f[2]), int(f[3])) for f in progress(run) if f[7] == "entries"]


def lonely_worker(folder: Path, with_tool=None) -> Path:
    """A copy of the worker in a folder of its own; with_tool: a file to place beside it as
    the package tool (None: no tool)."""
    folder.mkdir(parents=True, exist_ok=True)
    exe = folder / WORKER.name
    shutil.copyfile(WORKER, exe)
    if with_tool is not None:
        shutil.copyfile(with_tool, folder / TOOL.name)
    return exe




def tool_processes(marker: str) -> list:
    """Process ids of running package tools whose command line holds marker (a test's folder)."""
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            cmdline = (proc / "cmdline").read_bytes().decode("utf-8", "replace")
        except OSError:
            continue
        if TOOL.name in cmdline and marker in cmdline:
            found.append(int(proc.name))
    return found


def _stopped(pid: int) -> bool:
    """Whether every thread of the process has taken its SIGSTOP: until then the stop itself
    shows as a pending signal (a thread busy in the kernel, on a loaded machine)."""
    for task in Path(f"/proc/{pid}/task").iterdir():
        for line in (task / "status").read_text().splitlines():
            if line.startswith("State:") and line.split()[1] not in ("T", "t"):
                return False
    return True


def freeze_tool(marker: str, mode: str, seconds=60) -> int:
    """Waits for the package tool of a test's run to start in the given mode and stops it with
    SIGSTOP; returns its id once all its threads are stopped. Wine ends a process by a signal
    that it handles itself, so a stopped tool dies only once it is let go again (thaw). It is
    stopped once it has joined the Wine session (a thread besides the first)."""
    import os
    import signal
    import time
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for pid in tool_processes(marker):
            try:
                cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
                if len(list(Path(f"/proc/{pid}/task").iterdir())) < 2:
                    continue
                os.kill(pid, signal.SIGSTOP)
            except OSError:
                continue
            if mode.encode() in cmdline:
                while time.monotonic() < end:
                    try:
                        if _stopped(pid):
                            return pid
                    except OSError:
                        return pid  # gone already
                    time.sleep(0.005)
                break
            os.kill(pid, signal.SIGCONT)
        time.sleep(0.005)
    raise AssertionError(f"no package tool in mode {mode} for {marker}")


def thaw(pid: int):
    import os
    import signal
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass
