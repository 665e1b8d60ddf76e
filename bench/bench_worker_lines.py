"""The launcher's handling of worker lines against the rate at which the real worker prints them:

1. a full install through the real worker against the publisher stand-in, as the engine benchmark
   runs it; its output is recorded with each line's arrival time, which gives the worker's
   PROGRESS lines per second (mean over the install and the busiest second);
2. worker_lines_bench.exe plays that recorded stream into a pipe read by the launcher's reader
   thread, which posts the lines of each read to a message-only window whose procedure runs
   HandleWorkerLine on each:
   first at full speed (lines/s handled, CPU time per line of the reader and UI threads, plus the
   wineserver's, which carries every posted message under Wine), then paced at the worker's
   busiest rate (share of one core; goal < 2 %); in both, no line may be lost or changed, and in
   the paced pass none may wait more than one poll (500 ms) from its write to its handling.

The install uses the engine benchmark's 2 GiB release when it was generated in this build folder;
otherwise a smaller release made with the same publication helper (reused on later runs)."""
import json
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

import bench_engine
from bench_engine import FIXTURES, ROOT, Measured, worker_args
from harness import BUILD, MIB, PREFIX, WINE_RUN, catalog, win
from standins.publisher import PublisherHost
from standins.release_builder import Release

SMALL = BUILD / "bench-data" / "worker-lines"
SMALL_FILES, SMALL_SIZE = 6, 64 * MIB + 4321
EXE = BUILD / "bench-bin" / "worker_lines_bench.exe"
FULL_LINES = 200_000
PACED_SECONDS = 5
POLL = 0.5


def release():
    """(publication folder, release pins, description) of the release to install."""
    if bench_engine.STAMP.exists():
        info = json.loads(bench_engine.STAMP.read_text())
        return bench_engine.PUBLICATION, info["v1"], "the engine benchmark's 2 GiB release"
    stamp, publication = SMALL / "release.json", SMALL / "publication"
    label = f"a generated {SMALL_FILES * SMALL_SIZE / MIB:.0f} MiB release (the 2 GiB one is not generated here)"
    if stamp.exists():
        return publication, json.loads(stamp.read_text()), label
    shutil.rmtree(SMALL, ignore_errors=True)
    source = SMALL / "source"
    (source / "data").mkdir(parents=True)
    rng = random.Random(14)
    for i in range(SMALL_FILES):
        (source / "data" / f"pack-{i:02d}.dat").write_bytes(rng.randbytes(SMALL_SIZE))
    rel = Release.from_folder(source, version="1.0.0.0")
    rel.set_file("update/ZOR_x64.exe", FIXTURES / "ZOR_x64.exe")
    rel.set_file("update/lumvikcore.dll", FIXTURES / "lumvikcore.dll")
    rel.set_file("data/realm.data", rng.randbytes(100_000))
    rel.set_file("resources/ui/menu.dat", rng.randbytes(300_000))
    pub = rel.publish(publication, catalog=False)
    shutil.rmtree(source)
    pins = [pub.version, pub.manifest, pub.sha256]
    stamp.write_text(json.dumps(pins))
    return publication, pins, label


def busiest_second(times):
    """The most lines that arrived within any one second."""
    best, first = 0, 0
    for last, t in enumerate(times):
        while t - times[first] > 1.0:
            first += 1
        best = max(best, last - first + 1)
    return best


def wineserver_cpu():
    """CPU seconds the prefix's wineserver has used so far; its working folder names the prefix's
    device and inode (0 when none runs)."""
    info = PREFIX.stat()
    folder = f"server-{info.st_dev:x}-{info.st_ino:x}"
    total = 0.0
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
            if "(wineserver" not in text or not os.readlink(stat.parent / "cwd").endswith(folder):
                continue
        except OSError:
            continue
        fields = text.rsplit(")", 1)[1].split()
        total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime
    return total


def run_bench(stream, rate):
    """The program's figures, with the wineserver's CPU time between each pass's marks."""
    proc = subprocess.Popen([WINE_RUN, str(EXE), win(stream), str(FULL_LINES), f"{rate:.3f}",
                             str(PACED_SECONDS)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    figures, marks = {}, {}
    for line in proc.stdout:
        name, _, value = line.strip().partition("\t")
        if name.endswith(("_begin", "_end")):
            marks[name] = wineserver_cpu()
        elif value:
            figures[name] = float(value)
    if proc.wait() != 0:
        raise SystemExit(f"worker_lines_bench failed: {proc.stderr.read()}")
    for p in ("full", "paced"):
        figures[f"{p}_server_cpu_seconds"] = marks[f"{p}_end"] - marks[f"{p}_begin"]
    return figures


def main():
    if not EXE.exists():
        raise SystemExit(f"{EXE} is not built")
    publication, pins, label = release()
    host = PublisherHost(publication).start()
    try:
        catalog(host, pins)
        shutil.rmtree(ROOT, ignore_errors=True)
        install = Measured(worker_args("update", host))
        assert install.code == 0, install.last_line()
    finally:
        host.stop()
        shutil.rmtree(ROOT, ignore_errors=True)
    progress = [t for t, f in install.lines if f and f[0] == "PROGRESS"]
    span = progress[-1] - progress[0] if len(progress) > 1 else install.seconds
    mean_rate = len(progress) / span if span > 0 else float(len(progress))
    peak_rate = float(busiest_second(progress))
    print(f"worker install of {label}: {install.seconds:.2f} s, {len(install.lines)} lines, "
          f"{len(progress)} PROGRESS lines = {mean_rate:.1f} lines/s over the install, "
          f"{peak_rate:.0f} in its busiest second")

    folder = PREFIX / "drive_c" / "lumvik-bench"
    folder.mkdir(parents=True, exist_ok=True)
    stream = folder / "worker-lines.txt"
    stream.write_bytes("".join("\t".join(f) + "\n" for _, f in install.lines).encode("utf-8"))
    f = run_bench(stream, peak_rate)
    stream.unlink()

    full_rate = f["full_handled"] / f["full_seconds"]
    per_line = f["full_cpu_seconds"] / f["full_lines"]
    server_per_line = f["full_server_cpu_seconds"] / f["full_lines"]
    lost = (f["full_lines"] - f["full_handled"]) + (f["paced_lines"] - f["paced_handled"])
    changed = f["full_changed"] + f["paced_changed"]
    print(f"full speed, {f['full_lines']:.0f} lines (the recorded {f['stream_lines']:.0f} repeated): "
          f"{full_rate:.0f} lines/s handled = {full_rate / peak_rate:.0f} x the worker's busiest second; "
          f"reader + UI threads {per_line * 1e6:.1f} us CPU per line (UI thread "
          f"{f['full_ui_cpu_seconds'] / f['full_lines'] * 1e6:.1f} us), wineserver {server_per_line * 1e6:.1f} us "
          f"per line; longest write-to-handled delay {f['full_max_delay'] * 1e3:.1f} ms "
          f"(queued behind the burst)")
    predicted = peak_rate * per_line * 100
    paced_share = f["paced_cpu_seconds"] / f["paced_seconds"] * 100
    paced_server = f["paced_server_cpu_seconds"] / f["paced_seconds"] * 100
    print(f"at the worker's rate ({peak_rate:.0f} lines/s for {PACED_SECONDS} s, {f['paced_lines']:.0f} lines): "
          f"reader + UI threads used {paced_share:.2f} % of one core (UI thread "
          f"{f['paced_ui_cpu_seconds'] / f['paced_seconds'] * 100:.2f} %), wineserver {paced_server:.2f} % more; "
          f"the full-speed cost per line at this rate would be {predicted:.2f} % (goal < 2 %); longest write-to-handled delay "
          f"{f['paced_max_delay'] * 1e3:.2f} ms (goal <= {POLL * 1e3:.0f} ms)")
    print(f"lines lost {lost:.0f}, changed {changed:.0f} (goal 0)")
    # A missed goal is a figure to report, not a failed run: the other benchmarks still run.
    ok = (paced_share < 2 and f["paced_max_delay"] <= POLL and lost == 0 and changed == 0)
    print("goals " + ("held" if ok else "missed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
