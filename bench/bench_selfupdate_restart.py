"""The real launcher's restart into its next version: from the player's accepting the restart in
the update dialog (the UI helper's click) to the end of the first paint of the new launcher's
window, against the launcher's own cold start (from starting the program under Wine to its first
paint) in the same run. Run under the port-443 lock: flock /tmp/lumvik-port443.lock ./scripts/bench
selfupdate_restart.

V0 (the main build) is installed in a scratch launcher folder each round, finds V1 (the second
build of the version unit) on the release host, downloads it on the player's "yes" and restarts
on the second. Both moments come from the same clock (wall-clock µs: the helper's click, the
launcher's paint probe). The self-update's fixed waits (the applier's confirmation, survival and
time-outs) lie after the new launcher's first paint or are never reached, and are scaled down
anyway; what the figure holds is the applier's start, its prepared copy, the old launcher's
hand-off poll (every 500 ms) and close, the file replacement and the new launcher's start.
Goal: restart <= 3 x cold start. Median of ROUNDS, min-max."""
import statistics
import sys
import time

from harness import PREFIX, TOP

sys.path.insert(0, str(TOP / "tests" / "launcher_update"))
from launcher_update import (LONG, V1, Install, close_launcher, helper_line, program_files,  # noqa: E402
                             update_through_dialogs)
from standins.launcher_release import LauncherReleaseHost  # noqa: E402

ROUNDS = 5
SCALE = "0.5"
GOAL = 3.0


def cold_start(install: Install) -> float:
    """ms from starting the installed launcher to its first paint."""
    painted = len(install.paints())
    started = time.time_ns() // 1000
    proc = install.start(SCALE)
    paint = install.wait_paint(V1, after=painted)
    close_launcher(paint.pid)
    proc.wait(LONG)
    return (paint.wall_us - started) / 1000.0


def one_round(host, n: int):
    install = Install(PREFIX / "drive_c" / "lumvik-bench" / f"restart-{n}")
    watcher = None
    try:
        host.publish(V1, "0.3.0.1", files=program_files(V1))
        old, accepted, watcher = update_through_dialogs(install, SCALE)
        new = install.wait_paint(V1)
        applier = helper_line(watcher)
        if applier != "exit 0":
            raise RuntimeError(f"the applier ended with {applier}: {install.apply_error()}")
        close_launcher(new.pid)
        restart = (new.wall_us - accepted) / 1000.0
        return restart, cold_start(install)
    finally:
        install.cleanup(watcher)


def main():
    host = LauncherReleaseHost(PREFIX / "drive_c" / "lumvik-bench" / "release-host").start()
    try:
        one_round(host, 0)  # warm-up: Wine's session and the file cache
        runs = [one_round(host, n) for n in range(1, ROUNDS + 1)]
    finally:
        host.stop()
    restart = [r[0] for r in runs]
    cold = [r[1] for r in runs]
    for name, values in (("restart to the new launcher's first paint", restart),
                         ("cold start to first paint", cold)):
        print(f"{name}: {statistics.median(values):.0f} ms median of {ROUNDS} "
              f"(min {min(values):.0f}, max {max(values):.0f})")
    ratio = statistics.median(restart) / statistics.median(cold)
    print(f"restart / cold start: {ratio:.2f} x (goal <= {GOAL:g} x: {'met' if ratio <= GOAL else 'NOT met'}); "
          f"per round {', '.join(f'{r / c:.2f}' for r, c in runs)}")


if __name__ == "__main__":
    main()
