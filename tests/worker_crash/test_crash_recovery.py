"""The real worker recovers every installation that a killed update or a killed recovery left:
afterwards the installation holds exactly the old release or exactly the new one, and a second
run changes nothing. The killed states come from the engine's crash points (crashprobe), laid
out on C: of the test prefix."""
import hashlib
import json
import socket
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from conftest import BUILD, WORKER, run_program, to_windows

PROBE = BUILD / "tests-bin" / "crashprobe.exe"


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def release_files(root: Path):
    """Path -> SHA-256 of every file, the worker's state and the install lock left out."""
    out = {}
    for p in root.rglob("*"):
        rel = p.relative_to(root).as_posix()
        if rel.split("/")[0] in (".lumvik-update", ".lumvik-launcher.lock") or not p.is_file():
            continue
        out[rel] = hashlib.sha256(p.read_bytes()).hexdigest()
    return out


def whole_tree(root: Path):
    return {p.relative_to(root).as_posix(): (hashlib.sha256(p.read_bytes()).hexdigest()
                                             if p.is_file() else "folder")
            for p in root.rglob("*")}


def verify(root: Path, port: int):
    return run_program(WORKER, ["-mode", "verify", "-root", to_windows(root), "-architecture", "x64",
                                "-catalog", f"http://127.0.0.1:{port}/latest.json"])


def test_every_crash_point_recovers_to_one_release(cdir):
    probe = run_program(PROBE, [to_windows(cdir)], timeout=300)
    assert probe.code == 0, probe
    points = json.loads((cdir / "crashpoints.json").read_text())
    roots = [cdir / name for name in points["roots"]]
    assert len(roots) > 40
    port = closed_port()

    with ThreadPoolExecutor(max_workers=3) as pool:
        runs = list(pool.map(lambda r: verify(r, port), roots))

    for root, run in zip(roots, runs):
        phases = [f[1] for f in run.fields if f[0] == "PROGRESS"]
        assert phases[:2] == ["recovering", "manifest"], (root.name, run)
        assert run.code == 1 and run.last[0] == "ERROR", (root.name, run)
        assert not (root / ".lumvik-update" / "journal.json").exists(), root.name
        files = release_files(root)
        assert files in (points["old"], points["new"]), (root.name, files)

    # A second run finds nothing to recover and changes nothing, the state folder included.
    for root in roots[::8]:
        before = whole_tree(root)
        run = verify(root, port)
        assert "recovering" not in [f[1] for f in run.fields if f[0] == "PROGRESS"], run
        assert whole_tree(root) == before, root.name
