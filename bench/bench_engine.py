"""The update engine through the real worker against the publisher stand-in (HTTPS on 127.0.0.1):

1. full install of a generated release of 2 GiB, against curl fetching the same blocks from the
   same host in the same run (goal: worker >= 0.7 of curl), with the connections the worker
   opened; then the suite's HTTP client alone on 120 of those blocks (bench_blocks, beside a bare
   synchronous WinHTTP loop) against curl on the same 120, which shows how much of the install
   is the download and how much of that WinHTTP under Wine allows;
2. peak memory of the worker during that install (goal: <= manifest size + 64 MiB);
3. no-change verify of the installed copy (warm cache), against `openssl dgst -sha256` over the
   same files (goal: >= 0.8);
4. an update where 1 % of the blocks changed: the bytes the host sent must equal the changed
   blocks plus the catalog plus the manifest, exactly.

The release is generated once into <build>/bench-data (about 2 GiB of blocks) and reused; the
installation lies on C: of the test prefix and is made again on every run."""
import json
import random
import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import BUILD, MIB, PREFIX, WINE_RUN, catalog
from standins.publisher import PublisherHost
from standins.release_builder import BLOCK, Release

DATA = BUILD / "bench-data" / "engine"
PUBLICATION = DATA / "publication"
STAMP = DATA / "releases.json"
ROOT = PREFIX / "drive_c" / "lumvik-bench" / "engine-root"
WIN_ROOT = "C:\\lumvik-bench\\engine-root"
WORKER = BUILD / "bin" / "LumvikGRUpdateWorker.exe"
FIXTURES = BUILD / "fixtures" / "client" / "x64"
BIG_FILES, BIG_SIZE = 16, 128 * MIB + 12345


def generate():
    """Release 1.0.0.0 (16 files of 128 MiB and the client) and 1.0.0.1 (1 % of the blocks
    changed), both published into one folder; their pins go to the stamp file."""
    if STAMP.exists():
        return json.loads(STAMP.read_text())
    print("generating the benchmark release (once) ...", flush=True)
    shutil.rmtree(DATA, ignore_errors=True)
    source = DATA / "source"
    (source / "data").mkdir(parents=True)
    rng = random.Random(5)
    for i in range(BIG_FILES):
        (source / "data" / f"pack-{i:02d}.dat").write_bytes(rng.randbytes(BIG_SIZE))
    rel = Release.from_folder(source, version="1.0.0.0")
    rel.set_file("update/ZOR_x64.exe", FIXTURES / "ZOR_x64.exe")
    rel.set_file("update/lumvikcore.dll", FIXTURES / "lumvikcore.dll")
    rel.set_file("data/realm.data", rng.randbytes(100_000))
    rel.set_file("resources/ui/menu.dat", rng.randbytes(300_000))
    v1 = rel.publish(PUBLICATION, catalog=False)

    blocks = [(p, i) for p in rel.files if p.startswith("data/pack-")
              for i in range((BIG_SIZE + BLOCK - 1) // BLOCK)]
    changed = rng.sample(blocks, max(1, len(blocks) // 100))
    for path, index in changed:
        rel.change_block(path, index)
    rel.version = "1.0.0.1"
    v2 = rel.publish(PUBLICATION, catalog=False)
    shutil.rmtree(source)
    info = {"v1": [v1.version, v1.manifest, v1.sha256], "v2": [v2.version, v2.manifest, v2.sha256],
            "blocks": len(blocks), "changed": len(changed)}
    STAMP.write_text(json.dumps(info))
    return info


class Measured:
    """One worker run: wall time, each output line with the time it arrived, peak resident size."""

    def __init__(self, args):
        start = time.monotonic()
        proc = subprocess.Popen([WINE_RUN, str(WORKER), *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.peak = 0       # resident size, shared libraries included (VmHWM)
        self.peak_anon = 0  # anonymous resident memory: what the process itself allocated
        done = threading.Event()

        def sample():
            while not done.is_set():
                try:
                    for line in Path(f"/proc/{proc.pid}/status").read_text().splitlines():
                        if line.startswith("VmHWM:"):
                            self.peak = max(self.peak, int(line.split()[1]) * 1024)
                        elif line.startswith("RssAnon:"):
                            self.peak_anon = max(self.peak_anon, int(line.split()[1]) * 1024)
                except OSError:
                    pass
                done.wait(0.01)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        self.lines = []
        for raw in proc.stdout:
            self.lines.append((time.monotonic() - start, raw.decode("utf-8", "replace").rstrip("\n").split("\t")))
        proc.wait()
        done.set()
        sampler.join()
        self.seconds = time.monotonic() - start
        self.code = proc.returncode

    def first(self, phase):
        return next(t for t, f in self.lines if f[0] == "PROGRESS" and f[1] == phase)

    def last_line(self):
        return self.lines[-1][1] if self.lines else []


def worker_args(mode, host, *extra):
    return ["-mode", mode, "-root", WIN_ROOT, "-catalog", host.url("/latest.json"), "-architecture", "x64",
            *extra]


def timed(cmd):
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    info = generate()
    manifest_v1 = PUBLICATION / info["v1"][1]
    release_bytes = sum(f["size"] for f in json.loads(manifest_v1.read_text())["files"])
    gib = release_bytes / (1024 ** 3)
    host = PublisherHost(PUBLICATION).start()
    try:
        # -- 1 and 2: the full install, curl, and the worker's peak memory --------------------
        catalog(host, info["v1"])
        baseline = idle_worker(host)
        shutil.rmtree(ROOT, ignore_errors=True)
        host.clear_log()
        connections = count_connections(host)
        install = Measured(worker_args("update", host))
        assert install.code == 0, install.last_line()
        opened = connections()
        worker_requests = len(host.requests())
        blocks = sorted({r.path for r in host.requests() if r.path.startswith("/chunks/")})
        config = DATA / "curl.cfg"
        config.write_text("".join(f'url = "{host.url(p)}"\noutput = "/dev/null"\n' for p in blocks))
        host.clear_log()
        curl = timed(["curl", "-s", "-S", "--fail", "--cacert", str(BUILD / "test-ca" / "ca.pem"), "-K",
                      str(config)])
        fetched = sum(r.body_bytes for r in host.requests())
        manifest_size = manifest_v1.stat().st_size
        worker_rate = release_bytes / install.seconds / 1e6
        curl_rate = fetched / curl / 1e6
        print(f"full install of {gib:.2f} GiB ({len(blocks)} blocks): worker {install.seconds:.2f} s "
              f"= {worker_rate:.0f} MB/s; curl of the same blocks {curl:.2f} s = {curl_rate:.0f} MB/s; "
              f"ratio {worker_rate / curl_rate:.2f} (goal >= 0.7); the worker made {worker_requests} "
              f"requests over {opened} connections")
        # Where the install's time goes: the HTTP client alone on the first 120 blocks.
        listing = DATA / "blocks.txt"
        sizes = {c["sha256"]: c["size"] for f in json.loads(manifest_v1.read_text())["files"] for c in f["chunks"]}
        listing.write_text("".join(f"{sha} {size}\n" for sha, size in list(sizes.items())[:120]))
        alone = subprocess.run([WINE_RUN, str(BUILD / "bench-bin" / "bench_blocks.exe"), host.url("/"),
                                "Z:" + str(listing).replace("/", "\\")], check=True, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.strip()
        print(alone)
        few = DATA / "curl-120.cfg"
        few.write_text("".join(f'url = "{host.url("/chunks/" + sha)}"\noutput = "/dev/null"\n'
                               for sha in list(sizes)[:120]))
        few_bytes = sum(list(sizes.values())[:120])
        few_curl = min(timed(["curl", "-s", "-S", "--fail", "--cacert", str(BUILD / "test-ca" / "ca.pem"), "-K",
                              str(few)]) for _ in range(2))
        few_rate = few_bytes / few_curl / 1e6
        rates = {label: float(n) for n, label in re.findall(r"(\d+) MB/s \(([^)]*)\)", alone)}
        client, bare = rates.get("64 KiB reads", 0), rates.get("1 MiB reads", 0)
        print(f"curl of the same 120 blocks {few_rate:.0f} MB/s (better of two): HTTP client (64 KiB reads) "
              f"{client / few_rate:.2f} of it, bare WinHTTP loop {bare / few_rate:.2f} of it")
        print(f"peak memory of the worker during the install: {install.peak_anon / MIB:.1f} MiB anonymous "
              f"resident ({(install.peak_anon - baseline.peak_anon) / MIB:.1f} MiB above an idle worker's "
              f"{baseline.peak_anon / MIB:.1f} MiB); {install.peak / MIB:.1f} MiB resident with shared "
              f"libraries (idle {baseline.peak / MIB:.1f} MiB); manifest {manifest_size / 1024:.0f} KiB; "
              f"goal <= {(manifest_size + 64 * MIB) / MIB:.1f} MiB")

        # -- 3: the no-change verify against openssl over the same files ----------------------
        files = sorted(str(p) for p in ROOT.rglob("*") if p.is_file() and ".lumvik-update" not in p.parts
                       and p.name != ".lumvik-launcher.lock")
        Measured(worker_args("verify", host))  # warms the cache
        verify = Measured(worker_args("verify", host))
        assert verify.code == 0, verify.last_line()
        span = verify.first("finalizing") - verify.first("checking")
        openssl = min(timed(["openssl", "dgst", "-sha256", *files]) for _ in range(2))
        verify_rate = release_bytes / span / 1e6
        openssl_rate = release_bytes / openssl / 1e6
        print(f"no-change verify of {gib:.2f} GiB (warm cache): worker {span:.2f} s = {verify_rate:.0f} MB/s "
              f"(whole run {verify.seconds:.2f} s = {release_bytes / verify.seconds / 1e6:.0f} MB/s); "
              f"openssl dgst -sha256 {openssl:.2f} s = {openssl_rate:.0f} MB/s; "
              f"ratio {verify_rate / openssl_rate:.2f} (goal >= 0.8)")

        # -- 4: an update where 1 % of the blocks changed -------------------------------------
        catalog(host, info["v2"])
        host.clear_log()
        update = Measured(worker_args("verify", host))
        assert update.code == 0, update.last_line()
        sent = sum(r.body_bytes for r in host.requests())
        manifest_v2 = PUBLICATION / info["v2"][1]
        v1_blocks = {c["sha256"] for f in json.loads(manifest_v1.read_text())["files"] for c in f["chunks"]}
        new_blocks = {c["sha256"]: c["size"] for f in json.loads(manifest_v2.read_text())["files"]
                      for c in f["chunks"] if c["sha256"] not in v1_blocks}
        expected = sum(new_blocks.values()) + (PUBLICATION / "latest.json").stat().st_size + manifest_v2.stat().st_size
        verdict = "exact" if sent == expected else f"DIFFERS by {sent - expected}"
        print(f"update with {info['changed']} of {info['blocks']} blocks changed: the host sent {sent} bytes; "
              f"changed blocks + catalog + manifest = {expected} bytes ({verdict}); {update.seconds:.2f} s")
        catalog(host, info["v1"])
    finally:
        host.stop()
        shutil.rmtree(ROOT, ignore_errors=True)
    return 0


def count_connections(host):
    """Counts the connections the host accepts from now on; returns the function that tells."""
    server = host._server
    accept, accepted = server.get_request, []

    def counting():
        accepted.append(1)
        return accept()

    server.get_request = counting
    return lambda: len(accepted)


def idle_worker(host):
    """The resident size of a worker that waits at its first pause point (before any work)."""
    (ROOT.parent / "engine-idle").mkdir(parents=True, exist_ok=True)
    control = ROOT.parent / "engine-control"
    control.mkdir(parents=True, exist_ok=True)
    (control / "pause.flag").write_bytes(b"")
    args = ["-mode", "verify", "-root", "C:\\lumvik-bench\\engine-idle", "-catalog", host.url("/latest.json"),
            "-architecture", "x64", "-pause-file", "C:\\lumvik-bench\\engine-control\\pause.flag",
            "-cancel-file", "C:\\lumvik-bench\\engine-control\\cancel.flag"]
    timer = threading.Timer(2.0, lambda: (control / "cancel.flag").write_bytes(b""))
    timer.start()
    run = Measured(args)
    timer.join()
    (control / "cancel.flag").unlink()
    (control / "pause.flag").unlink()
    return run


if __name__ == "__main__":
    sys.exit(main())
