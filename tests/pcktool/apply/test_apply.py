"""Apply, verify and extract through the real tool, on pairs it builds itself (--create) and on
forged pairs: results, progress, the refusals of the scan, and what stays on disk."""
import hashlib
import os
import random
import time

import pytest

from conftest import run_without_a_reader, to_windows
from standins.pcktool import (SPLIT, TOOL, apply, assert_progress, dump, error_line, extract, forge,
                              progress, result, short_name, start_tool, tool, verify,
                              write_tree)

MIB = 1 << 20


def prose(n, seed=0):
    rnd = random.Random(seed)
    words = [b"gloam", b"reaches", b"texture", b"mesh", b"shader", b"terrain", b"0.75", b"\n"]
    out = bytearray()
    while len(out) < n:
        out += rnd.choice(words) + b" "
    return bytes(out[:n])


FILES = {
    "a.txt": b"hello\n",
    "empty.dat": b"",
    "textures/stone.dds": prose(300_000),
    "textures/noise.bin": random.Random(1).randbytes(70_000),
    "数据/é.txt": "é and 数据".encode("utf-8"),
}


def apply_result(files, added=0, replaced=0, unchanged=0, compacted=False):
    return {"ok": True, "mode": "apply", "files": len(files), "added": added, "replaced": replaced,
            "unchanged": unchanged, "compacted": compacted,
            "verifiedBytes": sum(len(v) for v in files.values())}


def test_create_change_verify_extract(cdir):
    src = write_tree(cdir / "src", FILES)
    pack = cdir / "stage" / "gfx.pck"
    pack.parent.mkdir()
    n = len(FILES)

    r = apply(pack, src, "--create")
    assert result(r) == apply_result(FILES, added=n), r
    assert_progress(progress(r), [("packcheck", [0, *range(n)], n), ("packapply", range(n + 1), n),
                                  ("packverify", range(n + 1), n)])
    assert not (cdir / "stage" / "gfx.pkx").exists()
    rows = {bytes.fromhex(e["name_hex"]): e for e in dump(pack)["entries"]}
    assert rows[b"empty.dat"]["entryLength"] == rows[b"empty.dat"]["compressedLength"] == 0
    stone = rows[b"textures\\stone.dds"]
    assert stone["compressedLength"] < stone["entryLength"] == 300_000
    noise = rows[b"textures\\noise.bin"]
    assert noise["compressedLength"] == noise["entryLength"] == 70_000  # kept raw: not smaller

    # one file changed: replaced 1, everything else unchanged
    changed = dict(FILES, **{"textures/stone.dds": prose(300_000, seed=9)})
    write_tree(src, changed)
    r = apply(pack, src)
    assert result(r) == apply_result(changed, replaced=1, unchanged=n - 1), r
    # nothing changed: nothing written, everything still verified
    before = pack.read_bytes()
    r = apply(pack, src)
    assert result(r) == apply_result(changed, unchanged=n), r
    assert not [p for p in progress(r) if p[0] == "packapply" and p[1] not in (0, n)]
    assert pack.read_bytes() == before

    r = verify(pack, src)
    assert result(r) == {"ok": True, "mode": "verify", "files": n,
                         "verifiedBytes": sum(len(v) for v in changed.values())}, r
    assert progress(r) == [], r  # no --progress, no progress lines

    for rel, data in changed.items():
        out = cdir / "out" / "new" / rel
        r = extract(pack, rel, out)
        assert result(r) == {"ok": True, "mode": "extract", "bytes": len(data)}, r
        assert out.read_bytes() == data
    assert sorted(p.name for p in (cdir / "out" / "new").iterdir()) == ["a.txt", "empty.dat",
                                                                        "textures", "数据"]


def test_a_result_that_cannot_be_written_is_said_on_standard_error(cdir):
    src = write_tree(cdir / "src", {"a.txt": b"a"})
    pack = cdir / "gfx.pck"
    r = run_without_a_reader(TOOL, ["--mode", "apply", "--pack", to_windows(pack), "--prefix", "gfx",
                                    "--source", to_windows(src), "--create"])
    assert r.stderr == b"LumvikPckTool: cannot write the result to standard output\n", r


def test_new_entries_are_added_and_unlisted_entries_stay(cdir):
    src = write_tree(cdir / "src", {"a.txt": b"one"})
    pack = cdir / "gfx.pck"
    assert result(apply(pack, src, "--create"))["added"] == 1
    src2 = write_tree(cdir / "src2", {"b/c.txt": b"two"})
    r = apply(pack, src2)
    assert result(r) == {"ok": True, "mode": "apply", "files": 1, "added": 1, "replaced": 0,
                         "unchanged": 0, "compacted": False, "verifiedBytes": 3}, r
    assert result(verify(pack, src))["verifiedBytes"] == 3
    r = verify(pack, write_tree(cdir / "src3", {"missing.txt": b"x"}))
    assert (r.code, r.stderr) == (1, b"LumvikPckTool: Entry not found: gfx\\missing.txt\n"), r
    r = verify(pack, write_tree(cdir / "src4", {"a.txt": b"One"}))
    assert (r.code, error_line(r)) == (1, "LumvikPckTool: Entry differs from source: a.txt"), r


@pytest.mark.parametrize("files,message", [
    ({"ç.dds": b"x"}, "Entry name cannot be represented in CP936: gfx\\ç.dds"),
    ({"x/LPT1.txt": b"x"}, "Unsafe entry/prefix segment: x\\LPT1.txt"),
    ({"a" * 251 + ".txt": b"x"}, "Entry name exceeds Morvessa MAX_PATH: gfx\\" + "a" * 251 + ".txt"),
    # two names the package cannot tell apart: letter case, and a double-byte character whose
    # second byte is a backslash (乗 is 81 5C) folding into the separator behind it
    ({"A.txt": b"1", "sub/x": b"", "sub/../a.txt": b"2"}, "Duplicate case-insensitive PCK entry: "),
    ({"乗b.txt": b"1", "乗/b.txt": b"2"}, "Duplicate case-insensitive PCK entry: 乗\\b.txt"),
])
def test_scan_refusals_leave_nothing(cdir, files, message):
    src = cdir / "src"
    for rel, data in files.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    pack = cdir / "gfx.pck"
    r = apply(pack, src, "--create")
    assert r.code == 1, r
    assert error_line(r).startswith("LumvikPckTool: " + message), r
    assert sorted(p.name for p in cdir.iterdir()) == ["src"], "nothing may be written"


def test_source_rules(cdir):
    pack = cdir / "gfx.pck"
    src = cdir / "src"

    def refused(message, *extra):
        r = apply(pack, src, *extra)
        assert (r.code, error_line(r)) == (1, "LumvikPckTool: " + message), r

    refused("Cannot inspect path: " + to_windows(src), "--create")
    src.mkdir()
    refused("--source contains no files", "--create")
    (src / "only").mkdir()
    refused("--source contains no files", "--create")
    r = tool("--mode", "apply", "--create", "--pack", to_windows(pack), "--prefix", "gfx",
             "--source", "src")
    assert error_line(r) == "LumvikPckTool: Expected an absolute local Windows path: src", r
    inside = src / "gfx.pck"
    r = apply(inside, src, "--create")
    assert error_line(r) == "LumvikPckTool: The target package cannot be inside --source", r
    # a directory link anywhere inside the source
    (cdir / "elsewhere").mkdir()
    (cdir / "elsewhere" / "x.txt").write_bytes(b"x")
    (src / "only" / "link").symlink_to(cdir / "elsewhere", target_is_directory=True)
    refused("Unreadable path or reparse point in source: " + to_windows(src / "only" / "link"),
            "--create")
    (src / "only" / "link").unlink()
    (src / "a.txt").write_bytes(b"a")
    refused("Cannot inspect path: " + to_windows(pack))
    assert result(apply(pack, src, "--create"))["added"] == 1
    refused("--create refuses to overwrite an existing PCK or PKX", "--create")
    pack.rename(cdir / "moved.pck")
    (cdir / "gfx.pkx").write_bytes(b"")
    refused("--create refuses to overwrite an existing PCK or PKX", "--create")


def test_read_only_pack_or_a_companion_the_apply_writes(cdir):
    """A read-only .pck is refused; a stale read-only .pkx beside a pair below the split is not
    written by an in-place apply, so it is left alone, but a compaction would replace it."""
    src = write_tree(cdir / "src", {"a.txt": b"a"})
    pack = cdir / "gfx.pck"
    companion = cdir / "gfx.pkx"
    assert result(apply(pack, src, "--create"))["added"] == 1
    (src / "a.txt").write_bytes(b"b")
    before = pack.read_bytes()
    os.chmod(pack, 0o444)  # Wine reports the read-only attribute for it
    r = apply(pack, src)
    assert (r.code, error_line(r)) == (1, "LumvikPckTool: Package is read-only"), r
    os.chmod(pack, 0o644)
    assert pack.read_bytes() == before

    companion.write_bytes(b"stale")
    os.chmod(companion, 0o444)
    r = apply(pack, src, "--compact")
    assert (r.code, error_line(r)) == (1, "LumvikPckTool: Package is read-only"), r
    assert pack.read_bytes() == before
    assert result(apply(pack, src))["replaced"] == 1
    assert companion.read_bytes() == b"stale"
    os.chmod(companion, 0o644)


def test_file_grown_between_scan_and_check(cdir):
    """The scan takes the sizes; a file that grows before the check pass reads it is refused,
    and a pair that --create started is not left behind."""
    files = {f"f{i:04d}.txt": b"x" * 64 for i in range(3000)}
    src = write_tree(cdir / "src", files)
    pack = cdir / "gfx.pck"
    proc = start_tool("--progress", "--mode", "apply", "--create", "--pack", to_windows(pack),
                      "--prefix", "gfx", "--source", to_windows(src))
    first = proc.stdout.readline()
    assert first == b"PCKPROGRESS\tpackcheck\t0\t3000\n", first
    with open(src / "f2999.txt", "ab") as f:
        f.write(b"more")
    out, err = proc.communicate(timeout=300)
    assert proc.returncode == 1, (out, err)
    assert err == b"LumvikPckTool: Source changed during operation: f2999.txt\n", err
    assert b'"ok"' not in out
    assert not pack.exists() and not (cdir / "gfx.pkx").exists()


def test_empty_file_and_the_entry_size_limit(cdir):
    src = cdir / "src"
    src.mkdir()
    (src / "empty").write_bytes(b"")
    with open(src / "big.bin", "wb") as f:  # sparse: exactly 512 MiB is allowed
        f.truncate(512 * MIB)
    pack = cdir / "gfx.pck"
    r = apply(pack, src, "--create")
    assert result(r)["verifiedBytes"] == 512 * MIB, r
    r = apply(pack, src)
    assert (result(r)["unchanged"], result(r)["verifiedBytes"]) == (2, 512 * MIB)
    with open(src / "big.bin", "ab") as f:
        f.write(b"\0")
    r = apply(pack, src)
    assert (r.code, error_line(r)) == (1, "LumvikPckTool: Entry exceeds the 512 MiB safety limit: big.bin"), r


def test_extract_refusals(cdir):
    src = write_tree(cdir / "src", {"a.txt": b"a"})
    pack = cdir / "Stage" / "gfx.pck"
    pack.parent.mkdir()
    assert result(apply(pack, src, "--create"))["added"] == 1

    def refused(entry, output, message):
        r = extract(pack, entry, output)
        assert (r.code, error_line(r)) == (1, "LumvikPckTool: " + message), r

    refused("a.txt", cdir / "stage" / "GFX.PCK", "Extraction output cannot replace the package")
    refused("a.txt", cdir / "Stage" / "gfx.PKX", "Extraction output cannot replace the package")
    r = extract(pack, "nope.txt", cdir / "o.txt")
    assert (r.code, r.stderr) == (1, b"LumvikPckTool: Entry not found: gfx\\nope.txt\n"), r
    (cdir / "dir").mkdir()
    refused("a.txt", cdir / "dir", "Extraction target is not a regular file")
    deep = cdir / ("d" * 120) / ("e" * 120)
    refused("a.txt", deep / "o.txt", "Cannot create extraction temporary file")
    r = tool("--mode", "extract", "--pack", to_windows(pack), "--prefix", "gfx", "--entry", "a.txt",
             "--output", "o.txt")
    assert error_line(r) == "LumvikPckTool: Expected an absolute local Windows path: o.txt", r
    assert not [p for p in cdir.rglob("lvp*")], "no temporary file may stay"
    # an existing target is replaced whole
    (cdir / "o.txt").write_bytes(b"old and longer")
    assert result(extract(pack, "a.txt", cdir / "o.txt"))["bytes"] == 1
    assert (cdir / "o.txt").read_bytes() == b"a"


def test_long_root_split_pair_reads_the_right_pkx(cdir):
    """A pack path too long for the library is given as the short form of its folder with the
    pack's own name, so the library finds the real .pkx beside it."""
    short = cdir / "f"
    entries = [{"name": "inside/pkx.txt", "prose": 200_000, "compress": True},
               {"name": "second.bin", "noise": 50_000, "seed": 3}]
    info = forge(short / "gloam-reaches-long-package-name.pck", entries, gap=SPLIT)
    assert info["logicalSize"] > SPLIT  # every entry lies in the .pkx
    folder = cdir / ("r" * 110) / ("s" * 110)
    folder.parent.mkdir()
    short.rename(folder)
    pack = folder / "gloam-reaches-long-package-name.pck"
    assert len(to_windows(pack).encode()) > 258
    out = cdir / "x.txt"
    r = extract(pack, "inside/pkx.txt", out)
    assert result(r)["bytes"] == 200_000, r
    src = write_tree(cdir / "src", {"inside/pkx.txt": out.read_bytes(), "new.txt": b"new"})
    r = apply(pack, src)
    assert result(r)["added"] == 1 and result(r)["unchanged"] == 1, r
    assert result(verify(pack, src))["verifiedBytes"] == 200_003
    assert sorted(p.name for p in folder.iterdir()) == ["gloam-reaches-long-package-name.pck",
                                                         "gloam-reaches-long-package-name.pkx"]


def test_extract_onto_another_name_of_the_pack_leaves_it_whole(cdir):
    """The 8.3 name of the pack passes the path comparison, but the pair stays open read-only
    until the output is in place, so the move onto it fails and the pack is untouched."""
    src = write_tree(cdir / "src", {"a.txt": b"entry bytes"})
    pack = cdir / "gloam-long-package-name.pck"
    assert result(apply(pack, src, "--create"))["added"] == 1
    before = pack.read_bytes()
    alias = short_name(pack)
    assert alias.upper() != to_windows(pack).upper()
    r = tool("--mode", "extract", "--pack", to_windows(pack), "--prefix", "gfx", "--entry", "a.txt",
             "--output", alias)
    assert (r.code, error_line(r)) == (1, "LumvikPckTool: Cannot write/commit extracted file"), r
    assert pack.read_bytes() == before
    assert not [p for p in cdir.glob("lvp*")]
