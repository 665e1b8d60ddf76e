"""Idle: the launcher (a test-hook build) started on its home page and left alone for 60 s, once it
reports its first paint (LUMVIK_HOOK_FIRST_PAINT) and its start has settled; then close_launcher.exe closes it. Goals: under
1 % of one core, and private bytes that do not grow. Wine answers GetProcessTimes of another process
and PrivateUsage with zeros, so both are read from the Linux process that runs the launcher: CPU
time (user + system) from /proc/<pid>/stat, private bytes as Private_Dirty of
/proc/<pid>/smaps_rollup: the pages the process wrote. Private_Clean, the pages of its programs
and libraries as read from disk, comes and goes by megabytes while the launcher does nothing,
as the kernel drops such pages and reads them again."""
import os
import select
import subprocess
import tempfile
import time
from pathlib import Path

from harness import BUILD, PREFIX, WINE_RUN, scratch_launcher

CLOSER = BUILD / "bench-bin" / "close_launcher.exe"
SECONDS = 60
STEP = 10  # a sample every STEP seconds tells a warm-up from a steady growth
SETTLE = 5  # the start's one-off work (the first game check comes 1 s after the window) is done
TICK = os.sysconf("SC_CLK_TCK")


def process_of(program):
    """The Linux process whose first argument is the program's path (Wine's loader sets it)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            first = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0", 1)[0]
        except OSError:
            continue
        if first == os.fsencode(str(program)):
            return pid
    raise RuntimeError(f"no process runs {program}")


def sample(pid):
    """(monotonic s, CPU s, private bytes) of the process."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
    private = 0
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        key, _, value = line.partition(":")
        if key == "Private_Dirty":
            private += int(value.split()[0]) * 1024
    return time.monotonic(), cpu, private


def measure():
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
            pid = process_of(program)
            time.sleep(SETTLE)
            samples = [sample(pid)]
            for _ in range(SECONDS // STEP):
                time.sleep(STEP)
                samples.append(sample(pid))
            closed = subprocess.run([WINE_RUN, str(CLOSER)], stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=120)
            if closed.returncode != 0:
                raise RuntimeError(f"close_launcher failed ({closed.returncode}): {closed.stderr!r}")
            launcher.wait(timeout=60)
        finally:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()
    return samples


def main():
    samples = measure()
    (t0, cpu0, private0), (t1, cpu1, private1) = samples[0], samples[-1]
    share = 100.0 * (cpu1 - cpu0) / (t1 - t0)
    growth = private1 - private0
    print(f"home page idle for {t1 - t0:.1f} s: CPU {1000 * (cpu1 - cpu0):.0f} ms = {share:.2f} % "
          f"of one core (goal < 1 %: {'met' if share < 1 else 'NOT met'}); private bytes "
          f"{private0 / 1024:.0f} KiB -> {private1 / 1024:.0f} KiB, {growth / 1024:+.0f} KiB "
          f"(goal no growth: {'met' if growth <= 0 else 'NOT met'}); every {STEP} s: "
          + ", ".join(f"{p / 1024:.0f}" for _, _, p in samples) + " KiB")


if __name__ == "__main__":
    main()
