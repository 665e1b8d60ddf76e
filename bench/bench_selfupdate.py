"""The self-updater against the launcher-release host on port 443 (the same stand-in the tests
use), figures side by side in one run:
1. download of a 64 MiB installer: the self-updater's transfer rate (its last SELFPROGRESS
   line, timed from the response head like the others) and the whole download run, against
   curl of the same file from the same host, and against a bare synchronous WinHTTP loop
   (selfupdate_winhttp, the platform's ceiling under Wine). Goal: >= 0.9 of the bare loop.
   Beside them the same loop over asynchronous WinHTTP (selfupdate_winhttp_async), the mode
   the suite's client uses. On a shared machine a single download's rate swings by half or
   more, so they take turns round by round, each on a fresh connection in a fresh process as
   the self-updater's own download is; the figure is the median of the rounds' ratios, with
   the medians and ranges of every rate beside it. The bare loop's best of three on one warm
   connection (the figure this benchmark used to compare against) is printed once.
2. a check answered from the network: wall time against `--mode version` (process start alone),
   best of three each.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness import BUILD, MIB, PREFIX, TOP, WINE_RUN, win

sys.path.insert(0, str(TOP / "tests"))
from standins.launcher_release import LAUNCHER_PATH, LauncherReleaseHost  # noqa: E402

DOWNLOAD_ROUNDS = 9
CHECK_ROUNDS = 3


def timed(cmd, **kw):
    start = time.monotonic()
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    took = time.monotonic() - start
    if p.returncode != 0:
        raise SystemExit(f"{cmd[:3]} failed ({p.returncode}): {p.stdout[-500:]!r} {p.stderr[-500:]!r}")
    return took, p.stdout.decode()


def spread(values, unit=""):
    return f"median {statistics.median(values):.2f}{unit} ({min(values):.2f}-{max(values):.2f})"


def rates_spread(values):
    return f"median {statistics.median(values):.0f} MB/s ({min(values):.0f}-{max(values):.0f})"


def main():
    work = Path(tempfile.mkdtemp(prefix="bench-selfupdate-", dir=PREFIX / "drive_c"))
    host = LauncherReleaseHost(work / "host").start()
    try:
        root = work / "launcher"
        root.mkdir()
        for name in ("LumvikGRSelfUpdate.exe", "LumvikGRLauncherRecovery.exe"):
            shutil.copy(BUILD / "bin" / name, root / name)
        program = root / "LumvikGRSelfUpdate.exe"

        def selfupdate(mode):
            return timed([WINE_RUN, str(program), "--mode", mode, "--root", win(root)])

        rel = host.publish("0.3.0.11", "0.3.0.0", padding=64 * MIB)
        size = len(rel.setup)
        selfupdate("check")

        curl_cmd = ["curl", "-s", "-S", "--fail", "-o", "/dev/null", "--cacert", str(BUILD / "test-ca" / "ca.pem"),
                    "-w", "%{time_starttransfer} %{time_total}", host.url(LAUNCHER_PATH + "setup.exe")]
        bare_cmd = [WINE_RUN, str(BUILD / "bench-bin" / "selfupdate_winhttp.exe"), "localhost",
                    LAUNCHER_PATH + "setup.exe", "1"]
        async_cmd = [WINE_RUN, str(BUILD / "bench-bin" / "selfupdate_winhttp_async.exe"), "localhost",
                     LAUNCHER_PATH + "setup.exe"]

        def loop_rate(cmd):
            _, out = timed(cmd)
            got, seconds = out.split()
            assert int(got) == size, out
            return size / float(seconds) / 1e6

        # 1. the download, all four taking turns
        runs, rates, curl_rates, bare_rates, async_rates = [], [], [], [], []
        for _ in range(DOWNLOAD_ROUNDS):
            took, out = selfupdate("download")
            progress = [line.split("\t") for line in out.splitlines() if line.startswith("SELFPROGRESS")]
            assert progress[-1][1] == progress[-1][2] == str(size), progress[-1]
            runs.append(took)
            rates.append(int(progress[-1][3]) / 1e6)
            bare_rates.append(loop_rate(bare_cmd))
            async_rates.append(loop_rate(async_cmd))
            _, out = timed(curl_cmd)
            first, total = map(float, out.split())
            curl_rates.append(size / (total - first) / 1e6)
        to_bare = [r / b for r, b in zip(rates, bare_rates)]
        to_curl = [r / c for r, c in zip(rates, curl_rates)]
        async_to_bare = [a / b for a, b in zip(async_rates, bare_rates)]
        warm = loop_rate(bare_cmd[:-1] + ["3"])
        print(f"download of a {size / MIB:.0f} MiB installer, {DOWNLOAD_ROUNDS} rounds "
              f"(load average {os.getloadavg()[0]:.1f}): self-updater transfer {rates_spread(rates)}; "
              f"bare WinHTTP loop {rates_spread(bare_rates)}; asynchronous bare loop {rates_spread(async_rates)}; "
              f"curl {rates_spread(curl_rates)}; "
              f"whole download run incl. installer and staging {spread(runs, ' s')}")
        print(f"ratio to the bare loop per round {spread(to_bare)} (goal >= 0.9), "
              f"of the medians {statistics.median(rates) / statistics.median(bare_rates):.2f}; "
              f"to curl per round {spread(to_curl)}; asynchronous loop to the bare loop per round "
              f"{spread(async_to_bare)}; bare loop best of 3 on one warm connection {warm:.0f} MB/s "
              f"(self-updater's median to it {statistics.median(rates) / warm:.2f})")

        # 2. a network check against the process start alone
        checks = [selfupdate("check")[0] for _ in range(CHECK_ROUNDS)]
        versions = [selfupdate("version")[0] for _ in range(CHECK_ROUNDS)]
        print(f"check answered from the network {min(checks) * 1000:.0f} ms; --mode version "
              f"{min(versions) * 1000:.0f} ms; the check's own cost {(min(checks) - min(versions)) * 1000:.0f} ms "
              f"(ratio {min(checks) / min(versions):.2f})")
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
