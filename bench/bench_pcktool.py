"""Package tool figures, each measured against its reference in the same run on the same bytes:
- apply of 1 GiB of mixed content with 50 % changed: MB/s of changed bytes against zlib level-1
  deflate of those bytes (goal >= 0.8); verify MB/s against decoding the same entries (goal >= 0.8);
- compaction: MB/s of live stored bytes against reading + SHA-256 of the same bytes, with the copy
  phase alone; SHA-256 through libgcrypt against the system's CNG provider (BCrypt);
- extract MB/s and peak memory of every mode with one 512 MiB entry (goal <= 3 x entry + 64 MiB);
- entries per second: apply of 50,000 x 4 KiB entries, compaction of 200,000 tiny entries."""
import json
import random
import shutil
import subprocess
import threading
import time
from pathlib import Path

from harness import BUILD, MIB, PREFIX, WINE_RUN, win

TOOL = BUILD / "bin" / "LumvikPckTool.exe"
BENCH = BUILD / "bench-bin" / "pcktool_bench.exe"
FORGE = BUILD / "tests-bin" / "pckforge.exe"
FOLDER = PREFIX / "drive_c" / "lumvik-bench-pcktool"
WORDS = [b"gloam", b"reaches", b"texture", b"mesh", b"shader", b"terrain", b"0.75", b"\n", b"{",
         b"}", b"normal", b"1024", b"vertex", b"alpha"]


class Run:
    def __init__(self, seconds, max_rss_mib, stdout, lines):
        self.seconds, self.max_rss_mib, self.stdout = seconds, max_rss_mib, stdout
        self.lines = lines  # (phase, done, seconds since the start) of every progress line

    @property
    def result(self):
        return json.loads(self.stdout.splitlines()[-1])

    def first(self, phase, after=0.0):
        """When a phase first printed a line (at or after a time)."""
        return next(t for p, _, t in self.lines if p == phase and t >= after)

    def phases(self):
        seen = []
        for p, _, t in self.lines:
            if not seen or seen[-1][0] != p:
                seen.append((p, t))
        return seen


def watch_peak(pid: int, done: threading.Event, peak: list):
    """The process's resident high-water mark (VmHWM), sampled until it ends. wait4's maximum
    would also count the pages of this Python process that the child shared before its exec."""
    status = Path(f"/proc/{pid}/status")
    while not done.is_set():
        try:
            for line in status.read_text().splitlines():
                if line.startswith("VmHWM:"):
                    peak[0] = max(peak[0], int(line.split()[1]))
        except (OSError, ValueError):
            pass
        time.sleep(0.01)


def run_tool(*args) -> Run:
    """The tool's wall time, its peak resident memory (the Wine process that runs it) and its
    progress lines with their times."""
    start = time.perf_counter()
    proc = subprocess.Popen([WINE_RUN, str(TOOL), *map(str, args)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    done, peak = threading.Event(), [0]
    watcher = threading.Thread(target=watch_peak, args=(proc.pid, done, peak))
    watcher.start()
    marks, lines = [], []
    for raw in proc.stdout:
        line = raw.decode()
        lines.append(line)
        f = line.rstrip("\n").split("\t")
        if f[0] == "PCKPROGRESS":
            marks.append((f[1], int(f[2]), time.perf_counter() - start))
    err = proc.stderr.read()
    proc.wait()
    seconds = time.perf_counter() - start
    done.set()
    watcher.join()
    if proc.returncode != 0:
        raise SystemExit(f"LumvikPckTool {' '.join(map(str, args))} failed: {err.decode()}")
    return Run(seconds, peak[0] / 1024, "".join(lines), marks)


def bench(*args) -> dict:
    proc = subprocess.run([WINE_RUN, str(BENCH), *map(str, args)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=3600)
    if proc.returncode != 0:
        raise SystemExit(f"pcktool_bench {' '.join(map(str, args))} failed: {proc.stderr}")
    return {k: float(v) for k, _, v in (l.partition("\t") for l in proc.stdout.splitlines()) if v}


def text_block(n, rnd):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rnd.choices(WORDS, k=4096))
    return bytes(out[:n])


def mixed(n, seed):
    """Half text-like (compresses about 3:1), half noise, in 1 MiB pieces."""
    rnd = random.Random(seed)
    text = text_block(MIB, rnd)
    pieces = []
    for i in range(n // MIB):
        if i % 2:
            pieces.append(rnd.randbytes(MIB))
        else:
            k = rnd.randrange(MIB)
            pieces.append(text[k:] + text[:k])
    return b"".join(pieces)


def mb_s(nbytes, seconds):
    return nbytes / 1e6 / seconds


def apply_args(pack, src, *extra):
    return ["--mode", "apply", "--pack", win(pack), "--prefix", "gfx", "--source", win(src), *extra]


def section_sha():
    f = bench("sha", 512)
    g, c = mb_s(f["sha_bytes"], f["sha_gcrypt_s"]), mb_s(f["sha_bytes"], f["sha_bcrypt_s"])
    print(f"SHA-256 of 512 MiB in memory: libgcrypt {g:.0f} MB/s, BCrypt (CNG) {c:.0f} MB/s "
          f"({g / c:.1f}x)")


def section_apply_verify_compact():
    src, pack = FOLDER / "mixed", FOLDER / "mixed-stage" / "gfx.pck"
    pack.parent.mkdir(parents=True)
    rnd = random.Random(7)
    text = text_block(4 * MIB, rnd)
    files = []
    for i in range(256):  # 1 GiB: 128 text-like files, 128 of noise, 4 MiB each
        path = src / f"set{i % 8}" / f"file{i:03d}.bin"
        path.parent.mkdir(parents=True, exist_ok=True)
        k = rnd.randrange(len(text))
        path.write_bytes(text[k:] + text[:k] if i % 2 == 0 else rnd.randbytes(4 * MIB))
        files.append(path)
    r = run_tool("--progress", *apply_args(pack, src, "--create"))
    print(f"apply --create of 1 GiB (256 x 4 MiB, half text-like, half noise): {r.seconds:.1f} s, "
          f"{mb_s(1 << 30, r.seconds):.0f} MB/s")
    changed = files[::2][:64] + files[1::2][:64]  # 50 %: 64 text-like and 64 noise files
    text2 = text_block(4 * MIB, rnd)
    for path in changed:
        k = rnd.randrange(len(text2))
        path.write_bytes(text2[k:] + text2[:k] if int(path.stem[4:]) % 2 == 0 else rnd.randbytes(4 * MIB))
    changed_bytes = sum(p.stat().st_size for p in changed)
    listing = FOLDER / "changed.txt"
    listing.write_text("\n".join(win(p) for p in changed))
    ref = bench("deflate", win(listing))
    r = run_tool("--progress", *apply_args(pack, src))
    assert r.result["replaced"] == 128, r.result
    ours, theirs = mb_s(changed_bytes, r.seconds), mb_s(ref["deflate_bytes"], ref["deflate_s"])
    print(f"apply, 50 % changed: {mb_s(changed_bytes, r.seconds):.1f} MB/s of changed bytes "
          f"({r.seconds:.1f} s); zlib level-1 deflate of the same bytes {theirs:.1f} MB/s; "
          f"ratio {ours / theirs:.2f} (goal >= 0.8)")
    print("  phases: " + ", ".join(f"{p} from {t:.1f} s" for p, t in r.phases()) +
          f", end at {r.seconds:.1f} s")

    startup = min(run_tool("--help").seconds for _ in range(3))
    r = run_tool(*["--mode", "verify", "--pack", win(pack), "--prefix", "gfx", "--source", win(src)])
    ref = bench("inflate", win(pack), "gfx")
    ours, theirs = mb_s(1 << 30, r.seconds), mb_s(ref["inflate_bytes"], ref["inflate_s"])
    net = mb_s(1 << 30, r.seconds - startup)
    print(f"verify of 1 GiB: {ours:.0f} MB/s ({r.seconds:.1f} s); decoding the same entries "
          f"(inflate, or copy when raw) {theirs:.0f} MB/s; ratio {ours / theirs:.2f} (goal >= 0.8); "
          f"without the {startup:.2f} s a Wine process takes to start: {net:.0f} MB/s, "
          f"ratio {net / theirs:.2f}")

    size_before = pack.stat().st_size
    r = run_tool("--progress", *apply_args(pack, src, "--compact"))
    ref = bench("readsha", win(pack))  # the compacted pair: every stored blob is live
    live = ref["live_bytes"]
    read_sha = ref["read_s"] + ref["sha_gcrypt_s"]
    copy_start = r.first("packcompact")
    copy_end = r.first("packverify", copy_start)
    print(f"compact 1 GiB pair with 512 MiB dead ({size_before / 1e6:.0f} MB -> "
          f"{pack.stat().st_size / 1e6:.0f} MB), {live / 1e6:.0f} MB live stored bytes:")
    print(f"  whole run {mb_s(live, r.seconds):.0f} MB/s ({r.seconds:.1f} s: check pass, copy, "
          f"SHA-256 check, two content verifies); copy phase {mb_s(live, copy_end - copy_start):.0f} MB/s "
          f"({copy_end - copy_start:.2f} s)")
    print(f"  reading + SHA-256 of the same bytes: libgcrypt {mb_s(live, read_sha):.0f} MB/s, "
          f"BCrypt {mb_s(live, ref['read_s'] + ref['sha_bcrypt_s']):.0f} MB/s; "
          f"copy phase / (read + libgcrypt) = {(read_sha) / (copy_end - copy_start):.2f}")
    shutil.rmtree(src)
    shutil.rmtree(pack.parent)


def section_one_big_entry():
    src, pack = FOLDER / "big", FOLDER / "big-stage" / "gfx.pck"
    src.mkdir()
    pack.parent.mkdir()
    entry = 512 * MIB
    (src / "huge.bin").write_bytes(mixed(entry, 1))
    base = run_tool("--help")
    runs = {"apply --create": run_tool(*apply_args(pack, src, "--create"))}
    (src / "huge.bin").write_bytes(mixed(entry, 2))
    runs["apply (replace)"] = run_tool(*apply_args(pack, src))
    runs["verify"] = run_tool("--mode", "verify", "--pack", win(pack), "--prefix", "gfx",
                              "--source", win(src))
    out = FOLDER / "big-out" / "huge.bin"
    runs["extract"] = run_tool("--mode", "extract", "--pack", win(pack), "--prefix", "gfx",
                               "--entry", "huge.bin", "--output", win(out))
    runs["apply --compact"] = run_tool(*apply_args(pack, src, "--compact"))
    goal = 3 * 512 + 64
    print(f"one 512 MiB entry (half text-like, half noise): extract "
          f"{mb_s(entry, runs['extract'].seconds):.0f} MB/s ({runs['extract'].seconds:.1f} s)")
    print(f"  peak memory (Wine process, the tool's --help alone takes {base.max_rss_mib:.0f} MiB), "
          f"goal <= {goal} MiB:")
    for name, r in runs.items():
        print(f"    {name:16} {r.max_rss_mib:6.0f} MiB  ({r.seconds:.1f} s)")
    shutil.rmtree(src)
    shutil.rmtree(pack.parent)
    shutil.rmtree(out.parent)


def section_many_entries():
    src, pack = FOLDER / "many", FOLDER / "many-stage" / "gfx.pck"
    pack.parent.mkdir(parents=True)
    rnd = random.Random(3)
    block = text_block(64 * 1024, rnd)
    for i in range(50_000):
        d = src / f"d{i % 100:02d}"
        if i < 100:
            d.mkdir(parents=True)
        k = rnd.randrange(60 * 1024)
        (d / f"e{i:05d}.txt").write_bytes(block[k:k + 4096])
    r1 = run_tool(*apply_args(pack, src, "--create"))
    r2 = run_tool(*apply_args(pack, src))
    print(f"50,000 x 4 KiB entries: apply --create {50_000 / r1.seconds:.0f} entries/s "
          f"({r1.seconds:.1f} s); apply with all unchanged {50_000 / r2.seconds:.0f} entries/s "
          f"({r2.seconds:.1f} s)")
    shutil.rmtree(src)
    shutil.rmtree(pack.parent)

    tiny = FOLDER / "tiny" / "gfx.pck"
    tiny.parent.mkdir()
    recipe = tiny.parent / "recipe.json"
    recipe.write_text(json.dumps({"entries": [{"name": f"t{i % 500:03d}\\e{i:06d}.txt", "text": f"{i}"}
                                            for i in range(200_000)]}))
    subprocess.run([WINE_RUN, str(FORGE), "forge", win(tiny), win(recipe)], check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    one = FOLDER / "tiny-src"
    one.mkdir()
    (one / "new.txt").write_bytes(b"new")
    r = run_tool("--progress", *apply_args(tiny, one, "--compact"))
    copy = r.first("packverify", r.first("packcompact")) - r.first("packcompact")
    print(f"compaction of 200,000 tiny entries: {200_000 / r.seconds:.0f} entries/s "
          f"({r.seconds:.1f} s for the whole run; the copy phase alone {copy:.1f} s, "
          f"{200_000 / copy:.0f} entries/s)")
    shutil.rmtree(tiny.parent)
    shutil.rmtree(one)


def main():
    for exe in (TOOL, BENCH, FORGE):
        if not exe.exists():
            raise SystemExit(f"{exe} is not built")
    shutil.rmtree(FOLDER, ignore_errors=True)
    FOLDER.mkdir(parents=True)
    try:
        section_sha()
        section_apply_verify_compact()
        section_one_big_entry()
        section_many_entries()
    finally:
        shutil.rmtree(FOLDER, ignore_errors=True)


if __name__ == "__main__":
    main()
