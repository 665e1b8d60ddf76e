"""Start to first paint: from the moment a program is started under Wine to the end of the first
WM_PAINT of its main window, as the program reports it ("FIRSTPAINT", wall-clock microseconds,
microseconds since its process was created). The reference is our empty Win32 window program;
the launcher is measured the same way, in the same run, once it reports its first paint."""
import statistics
import subprocess
import time

from harness import BUILD, WINE_RUN

EMPTY_WINDOW = BUILD / "bench-bin" / "bench_empty_window.exe"
RUNS = 9


def first_paint(program, args=()):
    """(ms from the start of the process under Wine, ms since the process was created)."""
    started = time.time_ns() // 1000
    proc = subprocess.run([WINE_RUN, str(program), *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "FIRSTPAINT":
            return (int(fields[1]) - started) / 1000.0, int(fields[2]) / 1000.0
    raise RuntimeError(f"{program.name} reported no first paint (exit {proc.returncode}): "
                       f"{proc.stdout[-500:]!r} {proc.stderr[-500:]!r}")


def measure(program, args=()):
    first_paint(program, args)  # warm-up: Wine's session and the file cache
    runs = [first_paint(program, args) for _ in range(RUNS)]
    return [r[0] for r in runs], [r[1] for r in runs]


def describe(name, figures):
    total, inside = figures
    return (f"{name}: start to first paint {statistics.median(total):.1f} ms median of {RUNS} "
            f"(min {min(total):.1f}, max {max(total):.1f}); after process creation "
            f"{statistics.median(inside):.1f} ms")


def main():
    print(describe("empty Win32 window", measure(EMPTY_WINDOW)))


if __name__ == "__main__":
    main()
