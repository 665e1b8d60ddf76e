"""The path guards against real links and a second process, under Wine.

Links are made from the Linux side: a Unix directory symlink inside drive_c is the only link
Wine shows (as a reparse folder with tag 0, see tests/README.md). guardprobe.exe runs one guard
and prints "ok" or "error: <text>"."""
import os
import subprocess

import pytest

from conftest import BUILD, run_program, to_windows, wine_command

PROBE = BUILD / "tests-bin" / "guardprobe.exe"


def probe(*args):
    assert PROBE.exists(), f"{PROBE} is not built"
    run = run_program(PROBE, [str(a) for a in args])
    return run.code, run.stdout.decode("utf-8").strip()


@pytest.fixture
def linked_tree(cdir):
    """tree/sub/link -> ../../target (a folder with a file), beside a plain file."""
    target = cdir / "target"
    (target / "inner").mkdir(parents=True)
    (target / "inner" / "keep.txt").write_text("keep")
    tree = cdir / "tree"
    (tree / "sub").mkdir(parents=True)
    (tree / "a.txt").write_text("a")
    (tree / "sub" / "b.txt").write_text("b")
    os.symlink("../../target", tree / "sub" / "link")
    return cdir


def test_wine_reports_a_unix_directory_symlink_as_a_reparse_folder_with_tag_0(linked_tree):
    code, out = probe("status", to_windows(linked_tree / "tree" / "sub" / "link"))
    assert code == 0
    assert out == "attributes=0x410 find-attributes=0x410 tag=0x0 kind=symlink"
    # A Unix file symlink is followed and looks like a plain file.
    os.symlink("a.txt", linked_tree / "tree" / "filelink")
    code, out = probe("status", to_windows(linked_tree / "tree" / "filelink"))
    assert out == "attributes=0x20 find-attributes=0x20 tag=0x0 kind=regular"
    os.unlink(linked_tree / "tree" / "filelink")


def test_remove_tree_with_a_directory_link_removes_nothing(linked_tree):
    tree = linked_tree / "tree"
    before = sorted(p.relative_to(tree) for p in tree.rglob("*"))
    code, out = probe("removetree", to_windows(tree))
    assert code == 1
    link = to_windows(tree / "sub" / "link")
    assert out == f"error: link em área de atualização: link simbólico não permitido: {link}"
    assert (linked_tree / "target" / "inner" / "keep.txt").read_text() == "keep"
    assert sorted(p.relative_to(tree) for p in tree.rglob("*")) == before
    assert os.path.islink(tree / "sub" / "link")


def test_remove_tree_with_a_link_deep_down_puts_back_what_its_check_moved(linked_tree):
    # The check moves folders from two levels down up into the tree's top before it lists
    # them; a link found below them sends each back to where it was. (The link is absolute:
    # Wine hides a Unix link whose target is missing, and a relative one that points out of a
    # moved folder would be.)
    tree = linked_tree / "tree"
    os.unlink(tree / "sub" / "link")
    deep = tree / "sub" / "x" / "y" / "z"
    deep.mkdir(parents=True)
    (tree / "sub" / "x" / "c.txt").write_text("c")
    (tree / "sub" / "x" / "y" / "w").mkdir()
    os.symlink(linked_tree / "target", deep / "link")
    before = sorted(p.relative_to(tree) for p in tree.rglob("*"))
    code, out = probe("removetree", to_windows(tree))
    assert (code, out) == (
        1, f"error: link em área de atualização: link simbólico não permitido: {to_windows(deep / 'link')}")
    assert sorted(p.relative_to(tree) for p in tree.rglob("*")) == before
    assert (tree / "sub" / "x" / "c.txt").read_text() == "c"
    assert os.path.islink(deep / "link")
    assert (linked_tree / "target" / "inner" / "keep.txt").read_text() == "keep"


def test_guards_refuse_every_path_below_a_link(linked_tree):
    link = to_windows(linked_tree / "tree" / "sub" / "link")
    below = to_windows(linked_tree / "tree" / "sub" / "link" / "inner" / "keep.txt")
    refused = f"error: link/junction não permitido: link simbólico não permitido: {link}"
    assert probe("nolinks", below) == (1, refused)
    assert probe("nolinks", link) == (1, refused)
    assert probe("makedir", to_windows(linked_tree / "tree" / "sub" / "link" / "new")) == (1, refused)
    assert probe("atomicwrite", below, "overwritten") == (1, refused)
    assert probe("removetree", to_windows(linked_tree / "tree" / "sub" / "link" / "inner")) == (1, refused)
    assert probe("safepath", to_windows(linked_tree / "tree"), "sub/link/inner/keep.txt") == (1, refused)
    # Nothing behind the link changed.
    assert (linked_tree / "target" / "inner" / "keep.txt").read_text() == "keep"
    assert not (linked_tree / "target" / "new").exists()
    assert sorted(os.listdir(linked_tree / "target" / "inner")) == ["keep.txt"]
    # The same guards pass beside the link.
    assert probe("nolinks", to_windows(linked_tree / "tree" / "sub" / "b.txt")) == (0, "ok")
    assert probe("removetree", to_windows(linked_tree / "target")) == (0, "ok")
    assert not (linked_tree / "target").exists()


def test_lock_held_by_another_process_is_refused_at_once(cdir):
    lock = to_windows(cdir / "lock")
    holder = subprocess.Popen(wine_command(PROBE, ["lock", lock]), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert holder.stdout.readline().decode().strip() == "locked"
        code, out = probe("lock", lock)
        assert code == 1
        # Wine's text for ERROR_SHARING_VIOLATION
        assert out == "error: outra operação está usando esta instalação: Sharing violation."
    finally:
        holder.stdin.close()
        assert holder.wait(timeout=60) == 0
    # Released: the next process gets it, and the lock file stays.
    second = subprocess.run(wine_command(PROBE, ["lock", lock]), input=b"",
                            stdout=subprocess.PIPE, timeout=60)
    assert second.stdout.decode().strip() == "locked"
    assert (cdir / "lock").exists()
