"""Installing and updating a release with a package overlay through the real worker and the real
package tool: the first install rebuilds the pair from its published base, an unchanged release
keeps it without starting the tool, an added entry reuses the installed pair, and a dropped
entry rebuilds it from the base again; a base with duplicate rows keeps the library's rule."""
from conftest import run_program, to_windows
from standins.pcktool import TOOL
from standins.pcktool import forge
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from overlays import (cdir,  # noqa: F401  (fixture: the folder, removed afterwards)
                      PACK, base_pack, block_requests, extracted, installed,
                      lonely_worker, overlay_release, phases, progress, receipts, release_tree,
                      sha, state_names, tool_phases, tool_verifies, worker_args)

BASE = {"keep.txt": b"kept from the base " * 50, "old.dds": b"old texture", "ui/frame.xml": b"<f/>"}
OVERLAY = {"old.dds": b"new texture, replacing the base's", "new/added.dds": b"added by the overlay"}


def test_install_keep_reuse_and_rebuild(worker, publisher, cdir):
    base = base_pack(cdir / "pub", BASE)
    rel = overlay_release("1.0.0.0", base, OVERLAY)
    rel.publish(publisher.root)
    root = cdir / "game"
    pack = root / "resources" / "gfx.pck"

    # Install into an empty root: the base is rebuilt from its blocks, both entries applied.
    r = worker(*worker_args("update", root, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert phases(r)[:2] == ["manifest", "checking"] and phases(r)[-3:] == ["applying", "finalizing", "complete"], r
    tool = tool_phases(r)
    assert [t for t in tool if t[0] == "packcheck"][0] == ("packcheck", 0, 2), tool
    assert {t[0] for t in tool} == {"packcheck", "packapply", "packverify"}, tool
    assert all(f[4] == PACK for f in progress(r) if f[7] == "entries")
    assert tool_verifies(pack, OVERLAY, cdir / "all")["files"] == 2
    assert extracted(pack, "keep.txt", cdir / "keep.out") == BASE["keep.txt"]
    assert extracted(pack, "ui/frame.xml", cdir / "frame.out") == BASE["ui/frame.xml"]
    assert not (root / "resources" / "gfx.pkx").exists()
    assert state_names(root) == ["installed-version", "lock", "packs.json"]
    got = receipts(root)
    assert list(got) == [PACK]
    assert got[PACK]["result"] == [{"path": PACK, "size": pack.stat().st_size,
                                    "sha256": sha(pack.read_bytes()), "chunks": None}]
    assert got[PACK]["entries"] == {p: sha(d) for p, d in OVERLAY.items()}
    loose = {p: d for p, d in release_tree(rel).items() if p != PACK}
    assert {p: d for p, d in installed(root).items() if p != PACK} == loose

    # The same release again: kept. A worker without a tool beside it proves the tool never starts.
    saved = (root / ".lumvik-update" / "packs.json").read_bytes()
    alone = lonely_worker(cdir / "alone")
    r = run_program(alone, worker_args("verify", root, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert tool_phases(r) == []
    assert [f[4] for f in progress(r) if f[1] == "finalizing"] == ["Cliente já está atualizado"], r
    assert (root / ".lumvik-update" / "packs.json").read_bytes() == saved

    # One entry more: the installed pair is copied, only the new entry is staged and applied.
    publisher.clear_log()
    added = dict(OVERLAY, **{"more.txt": b"one entry more"})
    rel2 = overlay_release("1.0.0.1", base, added)
    rel2.publish(publisher.root)
    r = worker(*worker_args("verify", root, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.1"]), r
    assert [t for t in tool_phases(r) if t[0] == "packcheck"][0] == ("packcheck", 0, 1), r
    assert block_requests(publisher) == [sha(b"one entry more")]
    assert tool_verifies(pack, added, cdir / "all")["files"] == 3
    assert extracted(pack, "keep.txt", cdir / "keep.out") == BASE["keep.txt"]
    assert receipts(root)[PACK]["entries"] == {p: sha(d) for p, d in added.items()}

    # One entry dropped: the pair is rebuilt from the published base, so the entry is gone.
    dropped = {p: d for p, d in added.items() if p != "new/added.dds"}
    rel3 = overlay_release("1.0.0.2", base, dropped)
    rel3.publish(publisher.root)
    r = worker(*worker_args("verify", root, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.2"]), r
    assert [t for t in tool_phases(r) if t[0] == "packcheck"][0] == ("packcheck", 0, 2), r
    gone = extracted(pack, "new/added.dds", cdir / "gone.out")
    assert gone.code == 1 and gone.stderr.decode().startswith("LumvikPckTool: Entry not found: "), gone
    assert tool_verifies(pack, dropped, cdir / "all")["files"] == 2
    assert extracted(pack, "old.dds", cdir / "old.out") == OVERLAY["old.dds"]
    assert receipts(root)[PACK]["entries"] == {p: sha(d) for p, d in dropped.items()}
    assert state_names(root) == ["installed-version", "lock", "packs.json"]


def test_duplicate_rows_of_a_published_base_follow_the_first_occurrence(worker, publisher, cdir):
    """The library reads the first row of a name: an overlay that replaces the name replaces that
    row, and one that leaves it alone leaves the first row's content."""
    base = cdir / "pub" / "gfx.pck"
    forge(base, [{"name": "dup.txt", "text": "first"}, {"name": "keep.txt", "text": "k"},
                 {"name": "DUP.txt", "text": "second"}])
    overlay_release("1.0.0.0", base, {"other.txt": b"other"}).publish(publisher.root)
    root = cdir / "game"
    pack = root / "resources" / "gfx.pck"
    r = worker(*worker_args("update", root, publisher))
    assert r.code == 0, r
    assert extracted(pack, "dup.txt", cdir / "a.out") == b"first"

    entries = {"other.txt": b"other", "Dup.txt": b"from the overlay"}
    overlay_release("1.0.0.1", base, entries).publish(publisher.root)
    r = worker(*worker_args("verify", root, publisher))
    assert r.code == 0, r
    assert extracted(pack, "dup.txt", cdir / "b.out") == b"from the overlay"
    assert extracted(pack, "keep.txt", cdir / "c.out") == b"k"
    assert tool_verifies(pack, entries, cdir / "all")["files"] == 2


def test_install_from_folders_with_a_blank_and_accents(publisher, cdir):
    # The launcher folder (worker and tool), the game folder and the run control files each in a
    # folder whose name holds a blank and letters outside ASCII, as players' folders do.
    base = base_pack(cdir / "pub", BASE)
    rel = overlay_release("1.0.0.0", base, OVERLAY)
    rel.publish(publisher.root)
    worker_exe = lonely_worker(cdir / "Lumvik Ação", with_tool=TOOL)
    root = cdir / "Jogos Ação"
    control = cdir / "Configuração do João" / ".lumvik-launcher"
    control.mkdir(parents=True)
    r = run_program(worker_exe, worker_args("update", root, publisher,
                                            "-cancel-file", to_windows(control / "cancel.flag"),
                                            "-pause-file", to_windows(control / "pause.flag")))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert {t[0] for t in tool_phases(r)} == {"packcheck", "packapply", "packverify"}, r
    pack = root / "resources" / "gfx.pck"
    assert tool_verifies(pack, OVERLAY, cdir / "all")["files"] == 2
    assert {p: d for p, d in installed(root).items() if p != PACK} == \
        {p: d for p, d in release_tree(rel).items() if p != PACK}
    assert state_names(root) == ["installed-version", "lock", "packs.json"]
