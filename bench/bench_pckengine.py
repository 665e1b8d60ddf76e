"""Package library figures, measured side by side in one run:
- open and close (index write) of a 200,000-entry pair, with compressed and with raw index records,
  against reading the same bytes;
- a 3 GiB sequential write through the package across the .pck/.pkx split, against dd of the
  same size into the same folder."""
import os
import shutil
import subprocess
import time

from harness import BUILD, PREFIX, WINE_RUN

EXE = BUILD / "bench-bin" / "pckengine_bench.exe"
FOLDER = PREFIX / "drive_c" / "lumvik-bench-pckengine"
FOLDER_WIN = "C:\\lumvik-bench-pckengine"
ENTRIES = 200_000
WRITE_MIB = 3072


def run(*args) -> dict:
    proc = subprocess.run([WINE_RUN, str(EXE), *map(str, args)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=1800)
    if proc.returncode != 0:
        raise SystemExit(f"pckengine_bench {' '.join(map(str, args))} failed: {proc.stderr}")
    figures = {}
    for line in proc.stdout.splitlines():
        name, _, value = line.partition("\t")
        if value:
            figures[name] = float(value)
    return figures


def dd_seconds() -> float:
    target = FOLDER / "dd.bin"
    start = time.perf_counter()
    subprocess.run(["dd", "if=/dev/zero", f"of={target}", "bs=1M", f"count={WRITE_MIB}"],
                   check=True, capture_output=True)
    seconds = time.perf_counter() - start
    target.unlink()
    return seconds


def main():
    if not EXE.exists():
        raise SystemExit(f"{EXE} is not built")
    shutil.rmtree(FOLDER, ignore_errors=True)
    FOLDER.mkdir(parents=True)
    try:
        for kind in ("compressed", "raw"):
            f = run("index", FOLDER_WIN, kind, ENTRIES)
            mb = f["pair_bytes"] / 1e6
            print(f"index {kind:10} {ENTRIES} entries, pair {mb:.1f} MB: "
                  f"open {f['open_s']:.3f} s, close (index write) {f['close_s']:.3f} s, "
                  f"game reader open {f['game_open_s']:.3f} s; "
                  f"reading the same bytes {f['read_s']:.3f} s "
                  f"(open = {f['open_s'] / f['read_s']:.1f}x the read)")
        print(f"index record deflate: reused stream {f['record_deflate_reused_us']:.2f} us, "
              f"compress2 per record {f['record_deflate_compress2_us']:.2f} us")
        # Both writers start each round with no dirty pages left by the other.
        ratios = []
        for round_ in (1, 2, 3):
            os.sync()
            ours = run("write", FOLDER_WIN, WRITE_MIB)
            os.sync()
            dd_mb_s = (WRITE_MIB << 20) / 1e6 / dd_seconds()
            ratios.append(ours["write_mb_s"] / dd_mb_s)
            print(f"write {WRITE_MIB} MiB across the split, round {round_}: package "
                  f"{ours['write_mb_s']:.0f} MB/s, dd {dd_mb_s:.0f} MB/s, ratio {ratios[-1]:.2f}")
        print(f"write ratio (median of 3): {sorted(ratios)[1]:.2f} (goal >= 0.8)")
    finally:
        shutil.rmtree(FOLDER, ignore_errors=True)


if __name__ == "__main__":
    main()
