"""The self-updater against the launcher-release host on port 443 (the same stand-in the tests
use), figures side by side in one run:
1. download of a 64 MiB installer: the self-updater's transfer rate (its last SELFPROGRESS
   line, timed from the response head like the others) and the whole download run, against a
   bare synchronous WinHTTP loop (selfupdate_winhttp, the platform's ceiling under Wine; goal:
   >= 0.9 of it), and beside them curl of the same file from the same host, the same loop over
   asynchronous WinHTTP (selfupdate_winhttp_async, the mode the suite's client uses) and the
   bare loop writing and hashing what it reads with nothing overlapped (the work any download
   must do), and the same loop handing each read to a second thread that writes and hashes it
   while the loop reads on (the most such a download can overlap). On a shared machine a single
   download's rate swings by half or more within seconds, so every measured download runs
   between two bare-loop downloads and is compared with their mean, each on a fresh connection
   in a fresh process as the self-updater's own download is, and the order of the others turns
   round by round. The figure is the median of those per-round ratios, printed with its middle
   half and its extremes.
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

DOWNLOAD_ROUNDS = 20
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


def ratio_spread(values):
    """The median with the middle half and the extremes: single rounds are noisy, the middle
    half shows how far the median can be trusted."""
    q1, _, q3 = statistics.quantiles(values, n=4)
    return (f"median {statistics.median(values):.2f} (middle half {q1:.2f}-{q3:.2f}, "
            f"all {min(values):.2f}-{max(values):.2f})")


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
        working_cmd = bare_cmd + [win(work / "loop-download.bin")]
        overlapped_cmd = working_cmd + ["overlapped"]
        async_cmd = [WINE_RUN, str(BUILD / "bench-bin" / "selfupdate_winhttp_async.exe"), "localhost",
                     LAUNCHER_PATH + "setup.exe"]

        def loop_rate(cmd):
            _, out = timed(cmd)
            got, seconds = out.split()
            assert int(got) == size, out
            return size / float(seconds) / 1e6

        runs = []

        def selfupdate_rate():
            took, out = selfupdate("download")
            progress = [line.split("\t") for line in out.splitlines() if line.startswith("SELFPROGRESS")]
            assert progress[-1][1] == progress[-1][2] == str(size), progress[-1]
            runs.append(took)
            return int(progress[-1][3]) / 1e6

        def curl_rate():
            _, out = timed(curl_cmd)
            first, total = map(float, out.split())
            return size / (total - first) / 1e6

        # 1. the download: each measured one between two bare-loop downloads, in turns
        measured = {"self-updater": selfupdate_rate, "asynchronous loop": lambda: loop_rate(async_cmd),
                    "loop writing and hashing": lambda: loop_rate(working_cmd),
                    "loop writing and hashing on a second thread": lambda: loop_rate(overlapped_cmd),
                    "curl": curl_rate}
        names = list(measured)
        rates = {name: [] for name in names}
        ratios = {name: [] for name in names}
        bare_rates = []
        for round_ in range(DOWNLOAD_ROUNDS):
            before = loop_rate(bare_cmd)
            bare_rates.append(before)
            for name in names[round_ % len(names):] + names[:round_ % len(names)]:
                rate = measured[name]()
                after = loop_rate(bare_cmd)
                bare_rates.append(after)
                rates[name].append(rate)
                ratios[name].append(rate / ((before + after) / 2))
                before = after
        warm = loop_rate(bare_cmd[:-1] + ["3"])
        print(f"download of a {size / MIB:.0f} MiB installer, {DOWNLOAD_ROUNDS} rounds "
              f"(load average {os.getloadavg()[0]:.1f}): self-updater transfer {rates_spread(rates['self-updater'])}; "
              f"bare WinHTTP loop {rates_spread(bare_rates)}; asynchronous bare loop "
              f"{rates_spread(rates['asynchronous loop'])}; bare loop writing and hashing "
              f"{rates_spread(rates['loop writing and hashing'])}; the same on a second thread "
              f"{rates_spread(rates['loop writing and hashing on a second thread'])}; curl {rates_spread(rates['curl'])}; "
              f"whole download run incl. installer and staging {spread(runs, ' s')}")
        print(f"self-updater to the bare loop per round {ratio_spread(ratios['self-updater'])} (goal >= 0.9)")
        print(f"to the bare loop per round: asynchronous loop {ratio_spread(ratios['asynchronous loop'])}; "
              f"loop writing and hashing {ratio_spread(ratios['loop writing and hashing'])}; "
              f"the same on a second thread {ratio_spread(ratios['loop writing and hashing on a second thread'])}; "
              f"curl {ratio_spread(ratios['curl'])}; bare loop best of 3 on one warm connection {warm:.0f} MB/s "
              f"(self-updater's median to it {statistics.median(rates['self-updater']) / warm:.2f})")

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
