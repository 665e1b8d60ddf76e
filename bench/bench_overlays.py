"""Package overlays through the real worker and the real package tool, against the publisher
stand-in (HTTPS on 127.0.0.1):

an installation whose 1 GiB package "resources/gfx.pck" carries an overlay of 16 entries is
updated to a release in which one entry changed. The bytes the host sent must be exactly that
entry's blocks plus the catalog plus the manifest; the update's time is set against the package
tool alone applying the same entry to a copy of the same installed pair, in the same run.

The base package (made by the tool's --create) and both releases are generated once into
<build>/bench-data/overlays and reused; the installation lies on C: of the test prefix and is
made again on every run."""
import json
import os
import random
import shutil
import subprocess
import sys
import time

from harness import BUILD, MIB, PREFIX, WINE_RUN, catalog, win
from standins.publisher import PublisherHost
from standins.release_builder import Release

DATA = BUILD / "bench-data" / "overlays"
PUBLICATION = DATA / "publication"
STAMP = DATA / "releases.json"
BENCH = PREFIX / "drive_c" / "lumvik-bench"
ROOT = BENCH / "overlays-root"
WIN_ROOT = "C:\\lumvik-bench\\overlays-root"
WORKER = BUILD / "bin" / "LumvikGRUpdateWorker.exe"
TOOL = BUILD / "bin" / "LumvikPckTool.exe"
FIXTURES = BUILD / "fixtures" / "client" / "x64"
BASE_ENTRIES, BASE_ENTRY = 584, 2 * MIB   # a package of about 1 GiB
OVERLAY_ENTRIES, OVERLAY_ENTRY = 16, 1 * MIB + 4321
CHANGED = "textures/o07.dds"


def content(rng, n, i):
    # Most entries incompressible (textures, sounds), every eighth text-like.
    if i % 8:
        return rng.randbytes(n)
    words = [b"stone", b"gloam", b"reach", b"ember", b"mire", b"tower", b"ash", b"veil"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + b" "
    return bytes(out[:n])


def tool(*args):
    r = subprocess.run([WINE_RUN, str(TOOL), *map(str, args)], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert r.returncode == 0, r
    return r


def generate():
    """The base package (512 entries, 1 GiB, by the tool's --create) and releases 1.0.0.0 (an
    overlay of 16 entries on it) and 1.0.0.1 (one of those entries changed)."""
    if STAMP.exists():
        return json.loads(STAMP.read_text())
    print("generating the overlay benchmark releases (once) ...", flush=True)
    shutil.rmtree(DATA, ignore_errors=True)
    staging = BENCH / "overlays-generate"
    shutil.rmtree(staging, ignore_errors=True)
    rng = random.Random(11)
    src = staging / "base-src"
    for i in range(BASE_ENTRIES):
        path = src / "textures" / f"b{i:03d}.dds"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content(rng, BASE_ENTRY, i))
    pack = staging / "gfx.pck"
    tool("--mode", "apply", "--create", "--pack", win(pack), "--prefix", "gfx", "--source", win(src))
    DATA.mkdir(parents=True)
    base = DATA / "gfx.pck"
    shutil.move(str(pack), base)
    shutil.rmtree(staging)

    entries = {f"textures/o{i:02d}.dds": content(rng, OVERLAY_ENTRY, i) for i in range(OVERLAY_ENTRIES)}
    entries["textures/b003.dds"] = content(rng, BASE_ENTRY, 3)  # one base entry replaced

    realm = rng.randbytes(100_000)

    def release(version, overlay):
        rel = Release(version=version)
        rel.set_file("update/ZOR_x64.exe", FIXTURES / "ZOR_x64.exe")
        rel.set_file("update/lumvikcore.dll", FIXTURES / "lumvikcore.dll")
        rel.set_file("data/realm.data", realm)
        rel.set_file("resources/gfx.pck", base)
        rel.add_pack("gfx", overlay)
        return rel.publish(PUBLICATION, catalog=False)

    v1 = release("1.0.0.0", entries)
    changed = dict(entries)
    changed[CHANGED] = content(random.Random(12), OVERLAY_ENTRY, 7)
    v2 = release("1.0.0.1", changed)
    (DATA / "changed.bin").write_bytes(changed[CHANGED])
    info = {"v1": [v1.version, v1.manifest, v1.sha256], "v2": [v2.version, v2.manifest, v2.sha256]}
    STAMP.write_text(json.dumps(info))
    return info


def worker(host, mode="verify"):
    """One run: wall time and each output line with the time it arrived."""
    start = time.monotonic()
    proc = subprocess.Popen([WINE_RUN, str(WORKER), "-mode", mode, "-root", WIN_ROOT, "-catalog",
                             host.url("/latest.json"), "-architecture", "x64"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = [(time.monotonic() - start, raw.decode("utf-8", "replace").rstrip("\n").split("\t"))
             for raw in proc.stdout]
    proc.wait()
    assert proc.returncode == 0, lines[-3:]
    return time.monotonic() - start, lines


def spans(lines):
    """Seconds between the first records of the run's stages."""
    def first(test):
        return next(t for t, f in lines if f[0] == "PROGRESS" and test(f))
    marks = [("reuse test (hash the installed pack)", first(lambda f: f[1] == "checking" and f[4].startswith("resources/gfx.pck"))),
             ("copy into the stage", first(lambda f: f[1] == "packs" and f[4].startswith("gfx.pck"))),
             ("package tool (apply, verify)", first(lambda f: f[7] == "entries")),
             ("fingerprint and apply", first(lambda f: f[1] == "applying")),
             ("end", lines[-1][0])]
    out = []
    for (name, t), (_, nxt) in zip(marks, marks[1:]):
        out.append(f"{name} {nxt - t:.2f} s")
    return marks[0][1], out


def main():
    info = generate()
    host = PublisherHost(PUBLICATION).start()
    try:
        shutil.rmtree(ROOT, ignore_errors=True)
        catalog(host, info["v1"])
        first, _ = worker(host, "update")

        # The reference: the tool alone applies the changed entry to a copy of the installed pair.
        ref = BENCH / "overlays-reference"
        shutil.rmtree(ref, ignore_errors=True)
        (ref / "src" / "textures").mkdir(parents=True)
        shutil.copyfile(DATA / "changed.bin", ref / "src" / CHANGED)
        shutil.copyfile(ROOT / "resources" / "gfx.pck", ref / "gfx.pck")
        start = time.monotonic()
        applied = tool("--progress", "--mode", "apply", "--pack", win(ref / "gfx.pck"), "--prefix", "gfx",
                       "--source", win(ref / "src"))
        alone = time.monotonic() - start
        assert json.loads(applied.stdout.decode().splitlines()[-1])["replaced"] == 1
        shutil.rmtree(ref)

        catalog(host, info["v2"])
        host.clear_log()
        seconds, lines = worker(host)
        sent = sum(r.body_bytes for r in host.requests())
        manifest_v2 = PUBLICATION / info["v2"][1]
        pack = next(p for p in json.loads(manifest_v2.read_text())["packs"])
        entry = next(e for e in pack["files"] if e["path"] == CHANGED)
        expected = (sum(c["size"] for c in entry["chunks"]) + (PUBLICATION / "latest.json").stat().st_size
                    + manifest_v2.stat().st_size)
        verdict = "exact" if sent == expected else f"DIFFERS by {sent - expected}"
        size = (ROOT / "resources" / "gfx.pck").stat().st_size
        start_of_packs, parts = spans(lines)
        print(f"install of the overlay release ({size / (1 << 30):.2f} GiB pack): worker {first:.2f} s")
        print(f"update with one changed entry ({entry['size']} bytes) in the {size / (1 << 30):.2f} GiB pack: "
              f"the host sent {sent} bytes; entry blocks + catalog + manifest = {expected} bytes ({verdict})")
        print(f"update time: worker {seconds:.2f} s; the tool alone applying the same entry to the same "
              f"pair {alone:.2f} s; ratio {seconds / alone:.2f}")
        print(f"  worker stages: before the overlay {start_of_packs:.2f} s; " + "; ".join(parts))
        catalog(host, info["v1"])
    finally:
        host.stop()
        shutil.rmtree(ROOT, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
