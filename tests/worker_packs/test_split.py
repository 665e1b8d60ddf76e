"""Pairs at the edges of the package format, sparse so that they cost little disk: a published
pair above the split, close to the 4 GiB limit, that an overlay no longer fits, so the tool
compacts the staged pair below the split and the worker removes the installed .pkx under its
journal; and a worker killed while the tool compacts, which leaves the installation as it was
and the staged pair whole."""
import hashlib
import random
import subprocess
import time

from standins.pcktool import SPLIT, forge, write_tree
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from overlays import (cdir,  # noqa: F401  (fixture: the folder, removed afterwards)
                      LiveRun, extracted, freeze_tool, overlay_release, receipts, state_names,
                      thaw, tool_processes, tool_verifies, worker_args)

MIB = 1 << 20
LIVE = 24  # 4 MiB entries of noise: live bytes that the compaction copies


def looks(path) -> tuple:
    """Size, head and tail of a sparse pair's file: the header, and the live entries with the
    index behind the dead bytes (hashing all of it would take longer than the worker)."""
    with open(path, "rb") as f:
        head = hashlib.sha256(f.read(4 * MIB)).hexdigest()
        size = f.seek(0, 2)
        f.seek(max(0, size - 128 * MIB))
        tail = hashlib.sha256(f.read()).hexdigest()
    return size, head, tail


def installed_base(cdir, files, overlay):
    """Release 1.0.0.0 on these published pair files, installed as loose files plus sparse
    copies of the pair (an installation of the base before any overlay)."""
    rel = overlay_release("1.0.0.0", files[0], overlay)
    for f in files[1:]:
        rel.set_file(f"resources/{f.name}", f)
    root = cdir / "game"
    write_tree(root, {p: rel.file_bytes(p) for p in rel.files if not p.startswith("resources/gfx.")})
    for f in files:
        (root / "resources").mkdir(parents=True, exist_ok=True)
        subprocess.run(["cp", "--sparse=always", str(f), str(root / "resources" / f.name)], check=True)
    return rel, root


def noise(rows):
    return rows + [{"name": f"n{i:02d}.bin", "noise": 4 * MIB, "seed": i} for i in range(LIVE)]


def test_a_pair_that_compacts_below_the_split_loses_its_pkx(publisher, worker, cdir):
    pck = cdir / "pub" / "gfx.pck"
    info = forge(pck, noise([{"name": "keep.txt", "prose": 300_000, "compress": True},
                             {"name": "y.bin", "noise": 1000}]), gap=0xFFE00000 - LIVE * 4 * MIB)
    pkx = pck.with_suffix(".pkx")
    assert info["logicalSize"] > 0xFFE00000 and pck.stat().st_size == SPLIT and pkx.exists()
    kept = {name: extracted(pck, name, cdir / name) for name in ("keep.txt", "n07.bin")}
    rel, root = installed_base(cdir, [pck, pkx], {"y.bin": random.Random(5).randbytes(2 * MIB)})
    rel.publish(publisher.root)

    r = worker(*worker_args("verify", root, publisher), timeout=600)
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert "packcompact" in {f[1] for f in r.fields if f[0] == "PROGRESS" and f[7] == "entries"}, r
    # Two entries: the new pack, and the removal of the installed .pkx.
    assert [f[3] for f in r.fields if f[0] == "PROGRESS" and f[1] == "applying"][0] == "2", r
    installed_pck = root / "resources" / "gfx.pck"
    assert not (root / "resources" / "gfx.pkx").exists()
    assert installed_pck.stat().st_size < (LIVE + 4) * 4 * MIB
    assert tool_verifies(installed_pck, {"y.bin": rel.packs[0].entries["y.bin"]}, cdir / "all")["files"] == 1
    for name, data in kept.items():
        assert extracted(installed_pck, name, cdir / (name + ".after")) == data
    assert [f["path"] for f in receipts(root)["resources/gfx.pck"]["result"]] == ["resources/gfx.pck"]
    assert state_names(root) == ["installed-version", "lock", "packs.json"]


def test_a_worker_killed_while_the_tool_compacts(publisher, worker, cdir):
    """A pair without a size header just below the split: growing it in place would pass the
    split, so the tool compacts it."""
    pck = cdir / "pub" / "gfx.pck"
    forge(pck, noise([{"name": "keep.txt", "text": "kept"}]), sizeHeader=False,
          gap=SPLIT - (LIVE + 1) * 4 * MIB)
    rel, root = installed_base(cdir, [pck], {"new.bin": random.Random(7).randbytes(4 * MIB)})
    rel.publish(publisher.root)
    before = looks(pck)

    run = LiveRun(worker_args("verify", root, publisher))
    run.until(lambda f: f[0] == "PROGRESS" and f[1] == "packcompact" and f[7] == "entries", timeout=300)
    # Stopped where it compacts, then the worker killed: the job ends the tool once it may run.
    tool = freeze_tool(cdir.name, "apply")
    run.kill()
    time.sleep(1.0)
    thaw(tool)
    end = time.monotonic() + 5
    while tool_processes(cdir.name) and time.monotonic() < end:
        time.sleep(0.1)
    assert tool_processes(cdir.name) == []
    assert not (root / ".lumvik-update" / "journal.json").exists()
    assert looks(root / "resources" / "gfx.pck") == before
    assert looks(root / ".lumvik-update" / "stage" / "resources" / "gfx.pck") == before
