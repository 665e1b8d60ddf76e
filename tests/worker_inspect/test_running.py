"""Running clients: a client of the installation stops verify and update; a client elsewhere,
another program, and the worker itself do not."""
import shutil

import pytest

from conftest import WORKER, run_program, to_windows
from standins.clients import Sleeper, link_folder, make_client

# A host that does not answer: a run that passes the running-client check fails at the fetch.
SOURCE = ["-manifest", "http://127.0.0.1:9/m.json", "-sha256", "a" * 64]
RUNNING = "feche todas as instâncias do Gloam Reaches desta instalação antes de atualizar ou verificar"


def passed_the_check(r):
    return r.code == 1 and r.fields[0][:2] == ["PROGRESS", "manifest"] and r.last[0] == "ERROR"


def verify(worker, root):
    return worker("-mode", "verify", "-root", to_windows(root), "-architecture", "x64", *SOURCE)


@pytest.mark.parametrize("where,counts", [
    ("game/update/game.exe", True),
    ("game/update/zOr_Test.EXE", True),
    ("game/bin/GloamClient_x64.exe", True),
    ("game/ZOR_x64.exe", True),
    ("game/update/sleeper.exe", False),
    ("elsewhere/game.exe", False),
    ("elsewhere/ZOR_x64.exe", False),
    ("gamer/update/game.exe", False),  # a sibling whose name starts like the root's
])
def test_running_clients(worker, cdir, where, counts):
    make_client(cdir / "game")
    with Sleeper(cdir / where):
        r = verify(worker, cdir / "game")
    if counts:
        assert r.code == 1 and r.lines == ["ERROR\t" + RUNNING], r
    else:
        assert passed_the_check(r), r


def test_client_started_through_a_link_into_the_root_counts(worker, cdir):
    make_client(cdir / "game")
    link_folder(cdir / "shortcut", cdir / "game" / "update")
    with Sleeper(cdir / "game" / "update" / "game.exe"):
        pass  # copies the program into place
    with Sleeper(cdir / "shortcut" / "game.exe"):
        r = verify(worker, cdir / "game")
    assert r.lines == ["ERROR\t" + RUNNING], r


def test_the_worker_itself_never_counts(cdir):
    root = make_client(cdir / "game")
    copy = root / "update" / "ZOR_x64.exe"
    copy.unlink()
    shutil.copy(WORKER, copy)
    r = run_program(copy, ["-mode", "verify", "-root", to_windows(root), "-architecture", "x64", *SOURCE])
    assert passed_the_check(r), r
