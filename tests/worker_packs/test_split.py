"""A published pair above the split, close to the 4 GiB limit (sparse dead bytes): an overlay
that does not fit makes the tool compact the staged pair, which falls below the split and loses
its .pkx, and the worker removes the installed .pkx under its journal. A worker killed while
the tool compacts leaves the installation as it was and the staged pair whole."""
import hashlib
import random
import subprocess
import time

from standins.pcktool import SPLIT, forge, write_tree
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from overlays import (LiveRun, extracted, overlay_release, receipts, state_names, tool_processes,
                      tool_verifies, worker_args)


MIB = 1 << 20
LIVE = 24  # 4 MiB entries of noise: enough live bytes for the compaction to take a moment


def looks(path) -> tuple:
    """Size, head and tail of a sparse pair's file: the header, and the live entries with the
    index behind the dead bytes (hashing all 4 GiB would take longer than the worker)."""
    with open(path, "rb") as f:
        head = hashlib.sha256(f.read(4 * MIB)).hexdigest()
        size = f.seek(0, 2)
        f.seek(max(0, size - 128 * MIB))
        tail = hashlib.sha256(f.read()).hexdigest()
    return size, head, tail


def sparse_copy(src, dst):
    dst.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cp", "--sparse=always", str(src), str(dst)], check=True)


def test_a_pair_that_compacts_below_the_split_loses_its_pkx(publisher, worker, cdir):
    pub = cdir / "pub"
    pck = pub / "gfx.pck"
    rows = [{"name": "keep.txt", "prose": 300_000, "compress": True},
            {"name": "y.bin", "noise": 1000}]
    rows += [{"name": f"n{i:02d}.bin", "noise": 4 * MIB, "seed": i} for i in range(LIVE)]
    info = forge(pck, rows, gap=0xFFE00000 - LIVE * 4 * MIB)
    pkx = pub / "gfx.pkx"
    assert info["logicalSize"] > 0xFFE00000 and pck.stat().st_size == SPLIT and pkx.exists()
    kept = {name: extracted(pck, name, cdir / name) for name in ("keep.txt", "n07.bin")}

    rel = overlay_release("1.0.0.0", pck, {"y.bin": random.Random(5).randbytes(2 * MIB)})
    rel.set_file("resources/gfx.pkx", pkx)
    rel.publish(publisher.root)
    root = cdir / "game"
    write_tree(root, {p: rel.file_bytes(p) for p in rel.files if not p.startswith("resources/gfx.")})
    for f in (pck, pkx):
        sparse_copy(f, root / "resources" / f.name)
    before = {f.name: looks(f) for f in (pck, pkx)}

    # Killed while the tool compacts: the tool goes with it, nothing installed changed.
    run = LiveRun(worker_args("verify", root, publisher))
    run.until(lambda f: f[0] == "PROGRESS" and f[1] == "packcompact" and f[7] == "entries", timeout=300)
    run.kill()
    end = time.monotonic() + 2
    while tool_processes(cdir.name) and time.monotonic() < end:
        time.sleep(0.1)
    assert tool_processes(cdir.name) == []
    assert not (root / ".lumvik-update" / "journal.json").exists()
    staged = root / ".lumvik-update" / "stage" / "resources"
    for f in (pck, pkx):
        assert looks(root / "resources" / f.name) == before[f.name], f.name
        assert looks(staged / f.name) == before[f.name], f"staged {f.name}"

    # The next run compacts to a pair below the split and removes the installed .pkx.
    r = worker(*worker_args("verify", root, publisher), timeout=600)
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    phases = {f[1] for f in r.fields if f[0] == "PROGRESS" and f[7] == "entries"}
    assert "packcompact" in phases, r
    assert [f[3] for f in r.fields if f[0] == "PROGRESS" and f[1] == "applying"][0] == "2", r
    installed_pck = root / "resources" / "gfx.pck"
    assert not (root / "resources" / "gfx.pkx").exists()
    assert installed_pck.stat().st_size < (LIVE + 4) * 4 * MIB
    assert tool_verifies(installed_pck, {"y.bin": rel.packs[0].entries["y.bin"]}, cdir / "all")["files"] == 1
    for name, data in kept.items():
        assert extracted(installed_pck, name, cdir / (name + ".after")) == data
    assert [f["path"] for f in receipts(root)["resources/gfx.pck"]["result"]] == ["resources/gfx.pck"]
    assert state_names(root) == ["installed-version", "lock", "packs.json"]
