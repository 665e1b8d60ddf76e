"""The self-updater's apply of a launcher release of the four programs (real sizes: the built
programs, the launcher being fake V1 padded to the real launcher's size) with the real applier
and the fake launchers of the hand-off suite, against a plain copy of the same files with a
flush each (flushed_copy), side by side in one run. (Without the launcher window program in the
build, the launcher is padded to the size of the largest other program.)

The apply is timed from the hand-off (the old launcher's start of apply.exe) to the new
launcher's start, as the launcher folder and its log show it, polled every millisecond. The
old launcher's own part is left out: from the hand-off file's appearance to the old launcher's
end it only polls the file and closes (a fixed 100 ms poll here, 500 ms in the real launcher).
The applier's scaled waits (confirmation, survival) come after the new launcher's start, so
they lie outside the figure. The stretches are printed too: the applier's process start (to its
transaction folder), the prepare (to the hand-off file), the replace (to the journal's
"testing") and the new launcher's process start; prepare + replace is the applier's file work
alone.

Two references, both printed, since under Wine a process start is a large fixed cost:
- the copy program's whole run, timed from outside as the apply is: from its start until its
  result line, written as soon as the copy is done, arrives. Like for like with the apply, which
  is a process-to-process interval, although the apply holds two process starts (the applier's
  and the new launcher's) and the copy one. The goal (apply <= 3 x) is read against this one.
- the copy alone, as the copy program times it inside (no process start at all).
Best and median of ROUNDS; the load average is printed before and after.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from harness import BUILD, MIB, PREFIX, TOP, WINE_RUN, win

sys.path.insert(0, str(TOP / "tests" / "selfupdate_handoff"))
from handoff import FAKES, OTHERS, PROGRAMS, V1_VERSION, Folder, stop_launchers  # noqa: E402

ROUNDS = 5
# The stretches of one apply, in order.
PARTS = ["applier start", "prepare", "old launcher", "replace", "new launcher start"]
GOAL = 3.0
LAUNCHER = "LumvikGRLauncher.exe"


def padded(program: bytes, size: int) -> bytes:
    """A runnable program of the given size: the loader ignores bytes after the last section."""
    return program + b"\0" * max(0, size - len(program))


class Watch(threading.Thread):
    """Notes when the applier makes its transaction folder (its process has started), the hand-off
    file appears, the old launcher ends, the journal reaches "testing" (the files are replaced)
    and the new launcher starts."""

    def __init__(self, folder: Folder, old_pid: int):
        super().__init__(daemon=True)
        self.folder, self.old_pid = folder, old_pid
        self.tx = self.handoff = self.old_end = self.replaced = self.new_start = None
        self.stop = False

    def run(self):
        ready, journal = self.folder.cache / "handoff.ready", self.folder.tx / "journal.json"
        while not self.stop and self.new_start is None:
            now = time.monotonic()
            if self.tx is None and self.folder.tx.exists():
                self.tx = now
            if self.handoff is None and ready.exists():
                self.handoff = now
            lines = self.folder.log_lines()
            if self.old_end is None and f"end {self.old_pid}" in lines:
                self.old_end = now
            if self.replaced is None and self.old_end is not None:
                try:
                    if '"phase":"testing"' in journal.read_text():
                        self.replaced = now
                except OSError:
                    pass
            if any(line.startswith(f"start {V1_VERSION} ") for line in lines):
                self.new_start = now
            time.sleep(0.001)

    def parts(self, begin: float) -> dict:
        marks = [begin, self.tx, self.handoff, self.old_end, self.replaced, self.new_start]
        if None in marks:
            raise SystemExit(f"apply not seen through: {marks}")
        return dict(zip(PARTS, (b - a for a, b in zip(marks, marks[1:]))))


def release_folder(base: Path) -> Folder:
    """A launcher folder with the old release installed and the new one staged, at real sizes."""
    real = {name: (BUILD / "bin" / name).read_bytes() for name in OTHERS}
    # A build without the launcher window program gives it the size of the largest other one.
    built = BUILD / "bin" / LAUNCHER
    size = built.stat().st_size if built.exists() else max(len(data) for data in real.values())
    folder = Folder(base, v1_launcher=padded((FAKES / "v1" / "fake_launcher_v1.exe").read_bytes(), size))
    folder.old[LAUNCHER] = padded((FAKES / "v0" / "fake_launcher_v0.exe").read_bytes(), size)
    for name in OTHERS:
        folder.old[name] = real[name] + b"old release"
        folder.new[name] = real[name] + b"new release"
    for name, data in folder.old.items():
        (folder.root / name).write_bytes(data)
    folder.stage_release()
    return folder


def apply_once(base: Path) -> dict:
    """The seconds of each stretch of one apply (PARTS)."""
    folder = release_folder(base)
    try:
        _, pid = folder.start_v0()
        watch = Watch(folder, pid)
        watch.start()
        begin = time.monotonic()
        # The new launcher need live only through the scaled confirmation and survival.
        run = folder.apply(pid, LUMVIK_FAKE_LIFETIME_MS=3000)
        watch.stop = True
        watch.join()
        if run.code != 0 or not folder.is_new():
            raise SystemExit(f"apply failed: {run!r} {folder.log_lines()}")
        return watch.parts(begin)
    finally:
        stop_launchers(folder)
        shutil.rmtree(folder.cache, ignore_errors=True)


def copy_once(sources: list, target: Path) -> tuple:
    """(the copy alone as the program times it, its run from its start until the copy is seen done
    from outside) in seconds, for one flushed copy."""
    target.mkdir()
    begin = time.monotonic()
    p = subprocess.Popen([WINE_RUN, str(BUILD / "bench-bin" / "flushed_copy.exe"), win(target),
                          *(win(s) for s in sources)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    line = p.stdout.readline()
    seen = time.monotonic() - begin
    rest, err = p.communicate()
    if p.returncode != 0:
        raise SystemExit(f"flushed_copy failed ({p.returncode}): {line + rest!r} {err!r}")
    for s in sources:
        assert (target / s.name).read_bytes() == s.read_bytes(), s.name
    return float(line.split()[0]), seen


def load() -> str:
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    # The first Wine run makes the build's prefix, on whose C: the folders lie.
    subprocess.run([WINE_RUN, str(BUILD / "bench-bin" / "flushed_copy.exe")], stdin=subprocess.DEVNULL,
                   capture_output=True)
    work = Path(tempfile.mkdtemp(prefix="bench-selfupdate-apply-", dir=PREFIX / "drive_c"))
    try:
        sample = release_folder(work / "sample")
        sources = [work / "release" / name for name in PROGRAMS]
        (work / "release").mkdir()
        for name in PROGRAMS:
            (work / "release" / name).write_bytes(sample.new[name])
        shutil.rmtree(sample.cache, ignore_errors=True)
        total = sum(len(sample.new[name]) for name in PROGRAMS)
        sizes = ", ".join(f"{name} {len(sample.new[name]) / MIB:.1f}" for name in PROGRAMS)

        rounds, copies, copy_runs = [], [], []
        load_before = load()
        for i in range(ROUNDS):
            rounds.append(apply_once(work / f"apply-{i}"))
            copied, ran = copy_once(sources, work / f"copy-{i}")
            copies.append(copied)
            copy_runs.append(ran)
        load_after = load()
        median = statistics.median
        applies = [sum(r.values()) - r["old launcher"] for r in rounds]
        file_work = [r["prepare"] + r["replace"] for r in rounds]
        stretches = ", ".join(f"{name} {median(r[name] for r in rounds) * 1000:.0f}" for name in PARTS)

        def ms(xs):
            return f"best {min(xs) * 1000:.0f} ms, median {median(xs) * 1000:.0f} ms"

        def ratio(xs, ys):
            return f"best {min(xs) / min(ys):.2f}, median {median(xs) / median(ys):.2f}"

        print(f"release of four programs, {total / MIB:.1f} MiB ({sizes} MiB), {ROUNDS} rounds, "
              f"load average (1/5/15 min) {load_before} before, {load_after} after")
        print(f"apply, hand-off to the new launcher's start without the old launcher's poll and close: {ms(applies)}")
        print(f"  its stretches (median ms): {stretches}")
        print(f"  the applier's file work alone (prepare + replace): {ms(file_work)}")
        print(f"flushed copy of the same files, whole run from outside (its process start included): {ms(copy_runs)}")
        print(f"flushed copy alone, timed inside the program (no process start): {ms(copies)}")
        print(f"ratio apply / flushed copy's whole run (like for like, both from outside; the apply holds "
              f"two process starts, the copy one): {ratio(applies, copy_runs)} (goal <= {GOAL:.0f})")
        print(f"ratio apply / flushed copy alone (no process start in the reference): {ratio(applies, copies)}")
        print(f"ratio file work alone / flushed copy alone: {ratio(file_work, copies)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
