"""Compaction through the real tool: --compact, the automatic path near the limits, stored-form
copies, the library's first-occurrence rule for duplicate rows, the .pkx that goes or stays, and
a kill in the middle."""
import hashlib
import random

from conftest import to_windows
from standins.pcktool import (SPLIT, apply, assert_progress, dump, error_line, extract, forge,
                              progress, result, start_tool, verify, write_tree)

MIB = 1 << 20


def stages(folder):
    return [p.name for p in folder.iterdir() if p.name.startswith(".lumvik-compact-")]


def by_name(d):
    return {bytes.fromhex(e["name_hex"]).decode("gbk"): e for e in d["entries"]}


def sha(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def test_compact_drops_dead_bytes_and_copies_entries_as_stored(cdir):
    src = cdir / "src"
    pack = cdir / "stage" / "gfx.pck"
    pack.parent.mkdir()
    text = b"stone " * 40_000
    write_tree(src, {"a.txt": text, "b.bin": random.Random(1).randbytes(100_000), "c/d.txt": b"c"})
    assert result(apply(pack, src, "--create"))["added"] == 3
    for seed in (2, 3):  # b replaced twice: two dead copies of it stay in the pair
        write_tree(src, {"b.bin": random.Random(seed).randbytes(100_000)})
        assert result(apply(pack, src))["replaced"] == 1
    before = dump(pack)
    size_before = pack.stat().st_size

    write_tree(src, {"e.txt": b"e" * 1000, "f/g.txt": b"g"})
    r = apply(pack, src, "--compact")
    assert result(r) == {"ok": True, "mode": "apply", "files": 5, "added": 2, "replaced": 0,
                         "unchanged": 3, "compacted": True,
                         "verifiedBytes": len(text) + 100_000 + 1 + 1000 + 1}, r
    # 3 entries in the old index, 5 in the new pair, then the closing verify of the 5 sources
    assert_progress(progress(r), [("packcheck", [0, 0, 1, 2, 3, 4], 5),
                                  ("packcompact", [0, 0, 1, 2], 3),
                                  ("packverify", [0, 0, 1, 2, 3, 4], 5),
                                  ("packverify", range(6), 5),
                                  ("packverify", range(6), 5)])
    after = dump(pack)
    assert pack.stat().st_size < size_before - 200_000
    old, new = by_name(before), by_name(after)
    assert list(new) == ["a.txt", "b.bin", "c\\d.txt", "e.txt", "f\\g.txt"]
    for name in ("a.txt", "b.bin", "c\\d.txt"):  # copied byte for byte in stored form
        for key in ("entryLength", "compressedLength", "storedSha256"):
            assert new[name][key] == old[name][key], (name, key)
    assert new["b.bin"]["offset"] != old["b.bin"]["offset"]
    assert new["e.txt"]["compressedLength"] < 1000  # a new entry compressed when smaller
    assert new["f\\g.txt"]["compressedLength"] == 1
    assert stages(pack.parent) == [] and not (cdir / "stage" / "gfx.pkx").exists()
    assert result(verify(pack, src))["files"] == 5

    # a compact pair compacts to the same bytes
    first = pack.read_bytes()
    r = apply(pack, src, "--compact")
    assert (result(r)["compacted"], result(r)["unchanged"]) == (True, 5), r
    assert pack.read_bytes() == first


def test_replaced_entries_come_from_the_source_once(cdir):
    src = write_tree(cdir / "src", {"a.txt": b"old a", "b.txt": b"b"})
    pack = cdir / "gfx.pck"
    assert result(apply(pack, src, "--create"))["added"] == 2
    write_tree(src, {"a.txt": b"new a, longer"})
    r = apply(pack, src, "--compact")
    assert (result(r)["replaced"], result(r)["compacted"]) == (1, True), r
    d = by_name(dump(pack))
    assert list(d) == ["b.txt", "a.txt"]  # preserved entries first, then the changed ones
    assert result(extract(pack, "a.txt", cdir / "a.out"))["bytes"] == 13
    assert (cdir / "a.out").read_bytes() == b"new a, longer"


def test_near_4gib_pair_compacts_automatically_and_loses_its_pkx(cdir):
    """Dead bytes up to almost 4 GiB: the changes do not fit in place, so apply compacts, and the
    new pair, far below the split, has no .pkx any more."""
    pack = cdir / "gfx.pck"
    info = forge(pack, [{"name": "x.txt", "prose": 300_000, "compress": True},
                        {"name": "y.bin", "noise": 1000}], gap=0xFFF00000)
    assert info["logicalSize"] > 0xFFF00000 and (cdir / "gfx.pkx").exists()
    kept = cdir / "x.before"
    assert result(extract(pack, "x.txt", kept))["bytes"] == 300_000
    src = write_tree(cdir / "src", {"y.bin": random.Random(5).randbytes(2 * MIB)})
    r = apply(pack, src)
    assert result(r) == {"ok": True, "mode": "apply", "files": 1, "added": 0, "replaced": 1,
                         "unchanged": 0, "compacted": True, "verifiedBytes": 2 * MIB}, r
    assert not (cdir / "gfx.pkx").exists()
    assert pack.stat().st_size < 3 * MIB
    assert result(extract(pack, "x.txt", cdir / "x.after"))["bytes"] == 300_000
    assert (cdir / "x.after").read_bytes() == kept.read_bytes()
    assert stages(cdir) == []


def test_headerless_pair_that_would_pass_the_split_is_compacted(cdir):
    """A pair without a size header is read from its .pck alone: growing it past the split in
    place would make it unreadable, so it is rebuilt (with a size header) instead."""
    pack = cdir / "old.pck"
    forge(pack, [{"name": "keep.txt", "text": "kept"}], sizeHeader=False, gap=SPLIT - 3 * MIB)
    src = write_tree(cdir / "src", {"new.bin": random.Random(7).randbytes(4 * MIB)})
    r = apply(pack, src)
    assert (result(r)["compacted"], result(r)["added"]) == (True, 1), r
    d = dump(pack)
    assert d["hasSizeHeader"] and pack.stat().st_size < 5 * MIB
    assert result(extract(pack, "keep.txt", cdir / "k"))["bytes"] == 4
    # far from the split a headerless pair is still changed in place
    small = cdir / "small.pck"
    forge(small, [{"name": "keep.txt", "text": "kept"}], sizeHeader=False)
    r = apply(small, src)
    assert (result(r)["compacted"], result(r)["added"]) == (False, 1), r
    assert not dump(small)["hasSizeHeader"]


def test_raw_entry_longer_than_its_content_is_copied_as_stored(cdir):
    pack = cdir / "gfx.pck"
    forge(pack, [{"name": "long.raw", "text": "abcdefgh", "entryLength": 4},
                 {"name": "z.txt", "text": "z"}])
    src = write_tree(cdir / "src", {"z.txt": b"z"})
    r = apply(pack, src, "--compact")
    assert result(r)["compacted"] is True, r
    row = by_name(dump(pack))["long.raw"]
    assert (row["entryLength"], row["compressedLength"]) == (4, 8)
    assert row["storedSha256"] == hashlib.sha256(b"abcdefgh").hexdigest()
    assert result(extract(pack, "long.raw", cdir / "o"))["bytes"] == 4
    assert (cdir / "o").read_bytes() == b"abcd"


def test_duplicate_rows_follow_the_first_occurrence(cdir):
    """The library reads the first row of a name; compaction keeps that one and drops the later
    rows, unless the source replaces the name."""
    rows = [{"name": "dup.txt", "text": "first"}, {"name": "keep.txt", "text": "k"},
            {"name": "DUP.txt", "text": "second"}, {"name": "dup.txt", "text": "third"}]
    pack = cdir / "a" / "gfx.pck"
    forge(pack, rows)
    src = write_tree(cdir / "src", {"keep.txt": b"k"})
    r = apply(pack, src, "--compact")
    assert result(r)["compacted"] is True, r
    d = dump(pack)
    assert d["count"] == 2 and all(e["reachable"] for e in d["entries"])
    assert result(extract(pack, "dup.txt", cdir / "o"))["bytes"] == 5
    assert (cdir / "o").read_bytes() == b"first"

    replaced = cdir / "b" / "gfx.pck"
    forge(replaced, rows)
    src2 = write_tree(cdir / "src2", {"Dup.txt": b"from source"})
    r = apply(replaced, src2, "--compact")
    assert (result(r)["replaced"], result(r)["compacted"]) == (1, True), r
    assert list(by_name(dump(replaced))) == ["keep.txt", "Dup.txt"]
    assert result(extract(replaced, "dup.txt", cdir / "o2"))["bytes"] == 11


def test_kill_during_compaction_leaves_the_staged_pair(cdir):
    pack = cdir / "gfx.pck"
    forge(pack, [{"name": f"n{i:02d}.bin", "noise": 4 * MIB, "seed": i} for i in range(30)])
    digest = sha(pack)
    src = write_tree(cdir / "src", {"extra.txt": b"extra"})
    proc = start_tool("--progress", "--mode", "apply", "--compact", "--pack", to_windows(pack),
                      "--prefix", "gfx", "--source", to_windows(src))
    while True:
        line = proc.stdout.readline()
        assert line, "the tool ended before compacting"
        if line.startswith(b"PCKPROGRESS\tpackcompact\t"):
            break
    proc.kill()
    rest, _ = proc.communicate(timeout=60)
    assert b'"ok"' not in rest, "the kill came too late to test anything"
    assert sha(pack) == digest
    assert not (cdir / "gfx.pkx").exists()
    # the next run still works on the same pair
    r = apply(pack, src)
    assert (result(r)["added"], result(r)["compacted"]) == (1, False), r
