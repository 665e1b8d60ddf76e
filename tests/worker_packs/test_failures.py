"""Overlay runs that fail: an entry the tool refuses, no tool beside the worker, a cancel or a
kill while the tool works (held before its first write), and an unreadable receipts file. Each
leaves the installation as it was and no work folder behind."""
import os
import time

from conftest import run_program, to_windows, wait_for
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from overlays import (cdir,  # noqa: F401  (fixture: the folder, removed afterwards)
                      PACK, LiveRun, base_pack, installed, lonely_worker,
                      overlay_release, receipts, state_names, tool_processes, worker_args)

BASE = {"keep.txt": b"kept", "old.dds": b"old"}
OVERLAY = {"old.dds": b"new"}


def installed_release(worker, publisher, cdir):
    """An installation of an overlay release (1.0.0.0) and the base package it is built on."""
    base = base_pack(cdir / "pub", BASE)
    overlay_release("1.0.0.0", base, OVERLAY).publish(publisher.root)
    root = cdir / "game"
    r = worker(*worker_args("update", root, publisher))
    assert r.code == 0, r
    return root, base


def everything(root):
    """The installation and the worker's receipts."""
    return installed(root), (root / ".lumvik-update" / "packs.json").read_bytes()


def test_an_entry_the_tool_refuses_fails_the_run_and_changes_nothing(worker, publisher, cdir):
    root, base = installed_release(worker, publisher, cdir)
    before = everything(root)
    overlay_release("1.0.0.1", base, dict(OVERLAY, **{"ç.dds": b"no CP936 name"})).publish(publisher.root)
    r = worker(*worker_args("verify", root, publisher))
    assert r.code == 1 and r.last[0] == "ERROR", r
    head, _, tool_line = r.last[1].partition(": LumvikPckTool: ")
    assert head == "editar resources/gfx.pck: PCK apply: saída com código 1", r
    assert tool_line == "Entry name cannot be represented in CP936: gfx\\ç.dds", r
    assert everything(root) == before
    assert state_names(root) == ["installed-version", "lock", "packs.json"]


def test_a_published_base_that_is_no_package(worker, publisher, cdir):
    rel = overlay_release("1.0.0.0", b"base pack", OVERLAY)
    rel.publish(publisher.root)
    root = cdir / "game"
    r = worker(*worker_args("update", root, publisher))
    assert (r.code, r.last) == (1, ["ERROR", "editar resources/gfx.pck: PCK apply: saída com código 1: "
                                    "LumvikPckTool: Package is too small to contain an Morvessa index"]), r
    assert installed(root) == {}
    assert state_names(root) == ["lock"]


def test_no_tool_beside_the_worker(publisher, cdir):
    base = base_pack(cdir / "pub", BASE)
    overlay_release("1.0.0.0", base, OVERLAY).publish(publisher.root)
    root = cdir / "game"
    alone = lonely_worker(cdir / "alone")
    in_its_place = lonely_worker(cdir / "folder")
    (in_its_place.parent / "LumvikPckTool.exe").mkdir()
    for exe in (alone, in_its_place):
        r = run_program(exe, worker_args("update", root, publisher))
        assert (r.code, r.last) == (1, ["ERROR", "editar resources/gfx.pck: LumvikPckTool.exe ausente ou inválido"]), r
        assert installed(root) == {}
        assert state_names(root) == ["lock"]


def held_apply(publisher, cdir, root, base):
    """A run of release 1.0.0.1 whose package tool has classified the entries and is held
    before its first write (the test build's hold, for as long as the file "hold" exists): a
    tool at work, however fast this machine is. Returns the run."""
    overlay_release("1.0.0.1", base, dict(OVERLAY, **{"more.dds": b"more"})).publish(publisher.root)
    (cdir / "hold").write_bytes(b"")
    run = LiveRun(worker_args("verify", root, publisher, "-cancel-file", to_windows(cdir / "cancel.flag")),
                  env={"LUMVIK_HOOK_PACK_TOOL_HOLD": to_windows(cdir / "hold")})
    run.until(lambda f: f[0] == "PROGRESS" and f[1] == "packcheck" and f[7] == "entries")
    assert len(tool_processes(cdir.name)) == 1
    return run


def wait_gone(marker, seconds):
    wait_for(lambda: not tool_processes(marker), seconds)
    return tool_processes(marker)


def test_a_cancel_while_the_tool_applies_kills_it(worker, publisher, cdir):
    root, base = installed_release(worker, publisher, cdir)
    before = everything(root)
    run = held_apply(publisher, cdir, root, base)
    # The worker sees the cancel file within 200 ms and ends the tool: held, it cannot end
    # by itself, so a run that ends is one whose tool was ended.
    (cdir / "cancel.flag").write_bytes(b"")
    r = run.finish(timeout=60)
    assert r.code == 1, r
    assert r.last[1].startswith("operação cancelada; verifique a instalação antes de jogar: "
                                "editar resources/gfx.pck: PCK apply: ferramenta encerrada: context canceled"), r
    assert wait_gone(cdir.name, 5) == []
    assert everything(root) == before
    assert state_names(root) == ["installed-version", "lock", "packs.json"]


def test_a_killed_worker_takes_the_tool_with_it(worker, publisher, cdir):
    root, base = installed_release(worker, publisher, cdir)
    before = everything(root)
    run = held_apply(publisher, cdir, root, base)
    run.kill()
    # The tool, still alive, never held the worker's output: its end is seen at once.
    started = time.monotonic()
    while not run.eof and time.monotonic() - started < 10:
        run._read(0.2)
    assert run.eof
    # The worker's job ends the held tool: it never applies anything.
    assert wait_gone(cdir.name, 30) == []
    staged = root / ".lumvik-update" / "stage" / "resources" / "gfx.pck"
    assert staged.read_bytes() == (root / "resources" / "gfx.pck").read_bytes()
    assert everything(root) == before
    # The next run clears the work folders and installs the release.
    (cdir / "hold").unlink()
    r = worker(*worker_args("verify", root, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.1"]), r
    assert sorted(receipts(root)[PACK]["entries"]) == ["more.dds", "old.dds"]
    assert state_names(root) == ["installed-version", "lock", "packs.json"]


def test_a_receipts_file_that_is_a_link_counts_as_empty(worker, publisher, cdir):
    root, _ = installed_release(worker, publisher, cdir)
    state = root / ".lumvik-update"
    (state / "packs.json").rename(state / "real.json")
    (cdir / "elsewhere").mkdir()
    os.symlink(cdir / "elsewhere", state / "packs.json")
    before = installed(root)
    r = worker(*worker_args("verify", root, publisher))
    # Without a receipt the pair is rebuilt and the tool runs; the link is never written through.
    assert any(f[0] == "PROGRESS" and f[1] == "packapply" for f in r.fields), r
    assert r.code == 1 and r.last[1].startswith(
        "arquivos aplicados; não foi possível salvar índice de verificação PCK: "), r
    assert installed(root) == before
    assert list((cdir / "elsewhere").iterdir()) == []
