"""The launcher's client folder checks against real links, under Wine.

Links are made from the Linux side: a Unix directory symlink inside drive_c is the only link
Wine shows (a reparse folder). client_folder_probe.exe runs one check and prints its answer."""
import os
import shutil

import pytest

from conftest import BUILD, run_program, to_windows

PROBE = BUILD / "tests-bin" / "client_folder_probe.exe"
CLIENT_X64 = BUILD / "fixtures" / "client" / "x64" / "ZOR_x64.exe"
LINK_REFUSED = "error: Link ou junction não permitido neste caminho do cliente: "


def probe(*args):
    assert PROBE.exists(), f"{PROBE} is not built"
    run = run_program(PROBE, [str(a) for a in args])
    return run.stdout.decode("utf-8").strip()


def make_client(root):
    (root / "data").mkdir(parents=True)
    (root / "data" / "realm.data").write_text("realm")
    (root / "resources").mkdir()
    (root / "update").mkdir()
    shutil.copy(CLIENT_X64, root / "update" / "ZOR_x64.exe")
    return root


def test_a_game_folder_reached_through_a_link_canonicalises_to_its_target(cdir):
    real = make_client(cdir / "real")
    os.symlink("real", cdir / "linked")
    target = to_windows(real)
    assert probe("canonical", to_windows(cdir / "linked")).lower() == target.lower()
    assert probe("canonical", to_windows(cdir / "linked" / "update")).lower() == target.lower()
    assert probe("validate", to_windows(cdir / "linked")).lower() == f"ok {target}".lower()
    assert probe("installation", to_windows(cdir / "linked"), "x64") == "ok"


@pytest.mark.parametrize("linked", ["data", "resources", "update"])
def test_a_link_below_the_root_is_refused_with_its_path(cdir, linked):
    root = make_client(cdir / "game")
    elsewhere = cdir / "elsewhere"
    shutil.move(str(root / linked), str(elsewhere))
    os.symlink("../elsewhere", root / linked)
    answer = probe("installation", to_windows(root), "x64")
    assert answer.lower() == (LINK_REFUSED + to_windows(root / linked)).lower()
    if linked != "update":
        assert probe("validate", to_windows(root)).lower() == (LINK_REFUSED + to_windows(root / linked)).lower()


def test_a_settings_save_through_a_linked_settings_folder_writes_nothing(cdir):
    root = make_client(cdir / "game")
    (cdir / "outside").mkdir()
    os.symlink("../outside", root / "RoleSettings")
    answer = probe("save-language", to_windows(root), "en")
    assert answer.lower() == (LINK_REFUSED + to_windows(root / "RoleSettings")).lower()
    assert os.listdir(cdir / "outside") == []
    assert sorted(os.listdir(root)) == [".lumvik-launcher.lock", "RoleSettings", "data", "resources", "update"]
