"""Deep release paths through the real worker against the publisher stand-in (HTTPS on
127.0.0.1): an update of one file 1,018 folders deep (a release path of 2,047 bytes, inside the
2,048-byte limit) against the same update of one shallow file, in the same run (goal: the deep
one takes at most 2 x the shallow one). Checking and creating each folder level once per path
keeps the cost linear in the depth.

Beside them, the least folder work such an update can do at that depth (folder_chain_ops): every
update of the file rebuilds it at stage\<path> and moves the installed one to backup\<path>, and
both work folders are made afresh and removed by every run, so two chains of that depth are made
and taken apart whatever the engine does. Under Wine every open costs in proportion to the depth
of its path, so the cheapest way is at shallow depth: each level made there and moved into place,
and moved up again before it is removed. That floor, added to the shallow update, shows how close
the deep update can come to the shallow one on this platform.

Both releases are small and made again on every run, like the installations on C: of the test
prefix."""
import random
import subprocess
import sys
import time

from harness import BUILD, PREFIX, WINE_RUN, catalog, win
from standins.publisher import PublisherHost
from standins.release_builder import Release

DATA = BUILD / "bench-data" / "deep-paths"
BENCH = PREFIX / "drive_c" / "lumvik-bench"
WORKER = BUILD / "bin" / "LumvikGRUpdateWorker.exe"
CHAIN_OPS = BUILD / "bench-bin" / "folder_chain_ops.exe"
FIXTURES = BUILD / "fixtures" / "client" / "x64"
DEPTH = 1018
DEEP = "a/" * DEPTH + "f" * (2047 - 2 * DEPTH)   # 2,047 bytes
SHALLOW = "data/f.dat"  # beside the client and the two files every release must have


def remove(path):
    # shutil.rmtree recurses once per level, past Python's limit at this depth.
    subprocess.run(["rm", "-rf", str(path)], check=True)


def releases(rel_path, rng):
    """Release 1.0.0.0 with the file and the client, and 1.0.0.1 with the file changed."""
    rel = Release(version="1.0.0.0")
    rel.set_file("update/ZOR_x64.exe", FIXTURES / "ZOR_x64.exe")
    rel.set_file("update/lumvikcore.dll", FIXTURES / "lumvikcore.dll")
    rel.set_file("data/realm.data", b"realm")
    rel.set_file("resources/ui/menu.dat", b"menu")
    rel.set_file(rel_path, rng.randbytes(100_000))
    yield rel
    rel.set_file(rel_path, rng.randbytes(100_000))
    rel.version = "1.0.0.1"
    yield rel


def run(host, root):
    args = ["-mode", "update", "-root", win(root), "-catalog", host.url("/latest.json"),
            "-architecture", "x64"]
    start = time.monotonic()
    r = subprocess.run([WINE_RUN, str(WORKER), *args], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seconds = time.monotonic() - start
    if r.returncode != 0:
        sys.exit(f"worker failed ({r.returncode}): {r.stdout.decode('utf-8', 'replace')[-2000:]}")
    return seconds


def measure(name, rel_path):
    """Install and update times of one installation whose one data file lies at rel_path."""
    publication = DATA / name
    root = BENCH / f"deep-paths-{name}"
    remove(publication)
    remove(root)
    host = PublisherHost(publication).start()
    try:
        times = []
        for rel in releases(rel_path, random.Random(7)):
            pub = rel.publish(publication, catalog=False)
            catalog(host, (pub.version, pub.manifest, pub.sha256))
            times.append(run(host, root))
        return times
    finally:
        host.stop()
        remove(root)


def chain_floor():
    """(make, remove) seconds of the two work-folder chains an update of the deep file needs."""
    scratch = BENCH / "deep-paths-chains"
    make = take_apart = 0.0
    for _ in ("stage", "backup"):
        remove(scratch)
        scratch.mkdir(parents=True)
        r = subprocess.run([WINE_RUN, str(CHAIN_OPS), win(scratch), str(DEPTH)], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            sys.exit(f"folder_chain_ops failed ({r.returncode}): {r.stdout.decode('utf-8', 'replace')}")
        made, removed = map(float, r.stdout.split())
        make, take_apart = make + made, take_apart + removed
    remove(scratch)
    return make, take_apart


def main():
    deep_install, deep_update = measure("deep", DEEP)
    shallow_install, shallow_update = measure("shallow", SHALLOW)
    print(f"install of one file {DEPTH} folders deep ({len(DEEP)} bytes): {deep_install:.2f} s; "
          f"of one shallow file: {shallow_install:.2f} s; ratio {deep_install / shallow_install:.2f}")
    print(f"update of one file {DEPTH} folders deep: {deep_update:.2f} s; of one shallow file: "
          f"{shallow_update:.2f} s; ratio {deep_update / shallow_update:.2f} (goal <= 2)")
    make, take_apart = chain_floor()
    floor = shallow_update + make + take_apart
    print(f"least folder work of that update: two chains of {DEPTH} folders (stage and backup) made in "
          f"{make:.2f} s and taken apart in {take_apart:.2f} s at shallow depth, nothing checked; with the "
          f"shallow update {floor:.2f} s, ratio {floor / shallow_update:.2f}: the floor of the ratio above")


if __name__ == "__main__":
    main()
