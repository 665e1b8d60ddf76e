"""Decode + validate of a generated 200,000-file release manifest, against merely reading its bytes.

Generates the manifest (about 65 MB, compact JSON as the release builder writes it) on C: of the
test prefix and runs bench_manifest.exe under Wine; the program prints its figures."""
import json
import random
import subprocess
import sys
from pathlib import Path

from harness import BUILD, PREFIX, WINE_RUN

BLOCK = 4 * 1024 * 1024
FILES = 200_000


def make_manifest(path: Path):
    rng = random.Random(1)

    def digest():
        return "%064x" % rng.getrandbits(256)

    def entry(p, size):
        chunks = []
        left = size
        while left > 0:
            chunks.append({"sha256": digest(), "size": min(left, BLOCK)})
            left -= BLOCK
        return {"path": p, "size": size, "sha256": digest(), "chunks": chunks}

    files = [entry("update/ZOR_x64.exe", 30_000_000)]
    for i in range(FILES - 1):
        # mostly small files, some of several blocks, as a client release holds them
        size = rng.choice([rng.randrange(1, BLOCK), rng.randrange(1, BLOCK),
                           rng.randrange(BLOCK, 3 * BLOCK), rng.randrange(BLOCK, 4 * BLOCK)])
        files.append(entry(f"data/set{i % 97:02d}/group{i % 1013:04d}/asset-{i:06d}.dat", size))
    doc = {"schema": 1, "gameId": "gloam-reaches", "version": "1.0.0.0", "architecture": "x64",
           "files": files}
    path.write_text(json.dumps(doc, separators=(",", ":")))


def main():
    folder = PREFIX / "drive_c" / "lumvik-bench"
    folder.mkdir(parents=True, exist_ok=True)
    manifest = folder / "manifest-200k.json"
    if not manifest.exists():
        make_manifest(manifest)
    exe = BUILD / "bench-bin" / "bench_manifest.exe"
    proc = subprocess.run([WINE_RUN, str(exe), "C:\\lumvik-bench\\manifest-200k.json"],
                          stdin=subprocess.DEVNULL)
    sys.exit(proc.returncode)


if __name__ == "__main__":
    main()
