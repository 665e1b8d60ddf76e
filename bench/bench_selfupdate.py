"""The self-updater against the launcher-release host on port 443 (the same stand-in the tests
use), figures side by side in one run:
1. download of a 64 MiB installer: the self-updater's transfer rate (its last SELFPROGRESS
   line, timed from the response head like the others) and the whole download run, against
   curl of the same file from the same host, and against a bare synchronous WinHTTP loop
   (selfupdate_winhttp, the platform's ceiling under Wine). Goal: >= 0.9 of the bare loop.
2. a check answered from the network: wall time against `--mode version` (process start alone).
Each figure is the best of three runs.
"""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness import BUILD, MIB, PREFIX, TOP, WINE_RUN, win

sys.path.insert(0, str(TOP / "tests"))
from standins.launcher_release import LAUNCHER_PATH, LauncherReleaseHost  # noqa: E402

ROUNDS = 3


def timed(cmd, **kw):
    start = time.monotonic()
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    took = time.monotonic() - start
    if p.returncode != 0:
        raise SystemExit(f"{cmd[:3]} failed ({p.returncode}): {p.stdout[-500:]!r} {p.stderr[-500:]!r}")
    return took, p.stdout.decode()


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

        # 1. the download
        runs, rates = [], []
        for _ in range(ROUNDS):
            took, out = selfupdate("download")
            progress = [line.split("\t") for line in out.splitlines() if line.startswith("SELFPROGRESS")]
            assert progress[-1][1] == progress[-1][2] == str(size), progress[-1]
            runs.append(took)
            rates.append(int(progress[-1][3]) / 1e6)
        curl_cmd = ["curl", "-s", "-S", "--fail", "-o", "/dev/null", "--cacert", str(BUILD / "test-ca" / "ca.pem"),
                    "-w", "%{time_starttransfer} %{time_total}", host.url(LAUNCHER_PATH + "setup.exe")]
        curl_rates = []
        for _ in range(ROUNDS):
            _, out = timed(curl_cmd)
            first, total = map(float, out.split())
            curl_rates.append(size / (total - first) / 1e6)
        _, out = timed([WINE_RUN, str(BUILD / "bench-bin" / "selfupdate_winhttp.exe"), "localhost",
                        LAUNCHER_PATH + "setup.exe", str(ROUNDS)])
        got, seconds = out.split()
        assert int(got) == size, out
        bare = size / float(seconds) / 1e6
        best_rate, best_curl = max(rates), max(curl_rates)
        print(f"download of a {size / MIB:.0f} MiB installer: self-updater transfer {best_rate:.0f} MB/s "
              f"(whole download run incl. installer and staging {min(runs):.2f} s); curl {best_curl:.0f} MB/s; "
              f"bare WinHTTP loop {bare:.0f} MB/s; ratio to the bare loop {best_rate / bare:.2f} (goal >= 0.9), "
              f"to curl {best_rate / best_curl:.2f}")

        # 2. a network check against the process start alone
        checks = [selfupdate("check")[0] for _ in range(ROUNDS)]
        versions = [selfupdate("version")[0] for _ in range(ROUNDS)]
        print(f"check answered from the network {min(checks) * 1000:.0f} ms; --mode version "
              f"{min(versions) * 1000:.0f} ms; the check's own cost {(min(checks) - min(versions)) * 1000:.0f} ms "
              f"(ratio {min(checks) / min(versions):.2f})")
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
