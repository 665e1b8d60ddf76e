"""Start to first paint: from the moment a program is started under Wine to the end of the first
WM_PAINT of its main window, as the program reports it ("FIRSTPAINT", wall-clock microseconds,
microseconds since its process was created). The reference is our empty Win32 window program;
the launcher (a test-hook build, asked by LUMVIK_HOOK_FIRST_PAINT=close) is measured the same way
in the same run: shown on its home page, then closed by itself."""
import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from harness import BUILD, PREFIX, WINE_RUN, scratch_launcher

EMPTY_WINDOW = BUILD / "bench-bin" / "bench_empty_window.exe"
RUNS = 9


def first_paint(program, args=(), env=None):
    """(ms from the start of the process under Wine, ms since the process was created)."""
    started = time.time_ns() // 1000
    proc = subprocess.run([WINE_RUN, str(program), *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, env=env)
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "FIRSTPAINT":
            return (int(fields[1]) - started) / 1000.0, int(fields[2]) / 1000.0
    raise RuntimeError(f"{program.name} reported no first paint (exit {proc.returncode}): "
                       f"{proc.stdout[-500:]!r} {proc.stderr[-500:]!r}")


def measure(program, args=(), env=None):
    first_paint(program, args, env)  # warm-up: Wine's session and the file cache
    runs = [first_paint(program, args, env) for _ in range(RUNS)]
    return [r[0] for r in runs], [r[1] for r in runs]


def describe(name, figures):
    total, inside = figures
    return (f"{name}: start to first paint {statistics.median(total):.1f} ms median of {RUNS} "
            f"(min {min(total):.1f}, max {max(total):.1f}); after process creation "
            f"{statistics.median(inside):.1f} ms")


def main():
    empty = measure(EMPTY_WINDOW)
    with tempfile.TemporaryDirectory(dir=PREFIX / "drive_c", prefix="bench-first-paint-") as d:
        program, args = scratch_launcher(Path(d))
        launcher = measure(program, args, dict(os.environ, LUMVIK_HOOK_FIRST_PAINT="close"))
    print(describe("empty Win32 window", empty))
    print(describe("LumvikGRLauncher.exe", launcher))
    ratio = statistics.median(launcher[0]) / statistics.median(empty[0])
    inside = statistics.median(launcher[1]) / statistics.median(empty[1])
    print(f"launcher / empty window: {ratio:.2f} x start to first paint (goal <= 2 x: "
          f"{'met' if ratio <= 2 else 'NOT met'}); {inside:.2f} x after process creation")


if __name__ == "__main__":
    main()
