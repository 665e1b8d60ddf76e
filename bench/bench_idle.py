"""Idle: the launcher (a test-hook build) started on its home page and left alone for 60 s, once it
reports its first paint (LUMVIK_HOOK_FIRST_PAINT). idle_probe.exe reads the CPU time and private
bytes of its process at the start and the end of the minute, then closes it. Goals: under 1 % of
one core, and private bytes that do not grow."""
import os
import select
import subprocess
import tempfile
from pathlib import Path

from harness import BUILD, PREFIX, WINE_RUN, scratch_launcher

PROBE = BUILD / "bench-bin" / "idle_probe.exe"
SECONDS = 60


def main():
    with tempfile.TemporaryDirectory(dir=PREFIX / "drive_c", prefix="bench-idle-") as d:
        program, args = scratch_launcher(Path(d))
        launcher = subprocess.Popen([WINE_RUN, str(program), *args], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    env=dict(os.environ, LUMVIK_HOOK_FIRST_PAINT="1"))
        try:
            ready, _, _ = select.select([launcher.stdout], [], [], 60)
            line = launcher.stdout.readline().decode("utf-8", "replace") if ready else ""
            if not line.startswith("FIRSTPAINT\t"):
                raise RuntimeError(f"the launcher reported no first paint: {line!r}")
            probe = subprocess.run([WINE_RUN, str(PROBE), str(SECONDS)], stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=SECONDS + 120)
            launcher.wait(timeout=60)
        finally:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()
    fields = probe.stdout.decode("utf-8", "replace").strip().split("\t")
    if probe.returncode != 0 or len(fields) != 5 or fields[0] != "IDLE":
        raise RuntimeError(f"idle_probe failed ({probe.returncode}): {probe.stdout[-500:]!r} "
                           f"{probe.stderr[-500:]!r}")
    wall, cpu, private_start, private_end = (int(f) for f in fields[1:])
    share = 100.0 * cpu / wall
    growth = private_end - private_start
    print(f"home page idle for {wall / 1e6:.1f} s: CPU {cpu / 1000:.1f} ms = {share:.3f} % of one "
          f"core (goal < 1 %: {'met' if share < 1 else 'NOT met'}); private bytes "
          f"{private_start / 1024:.0f} KiB -> {private_end / 1024:.0f} KiB, {growth / 1024:+.0f} KiB "
          f"(goal no growth: {'met' if growth <= 0 else 'NOT met'})")


if __name__ == "__main__":
    main()
