"""The restart hand-off with the real applier and the fake launchers: V0 installed and waiting as
the parent, V1 in the staged release. Each way the new launcher can behave ends in a commit or
in the old launcher restored and restarted without a token."""
import json

import pytest

from conftest import run_program, to_windows, wait_for
from handoff import CONFIRM_SCALE, TIME_SCALE, V0_VERSION, V1_VERSION, Folder, FAKES, stop_launchers


@pytest.fixture
def folder(cdir):
    # A blank and letters outside ASCII in the launcher folder and the configuration path: the
    # programs pass them on quoted, and the applier reads its command line through the C run-time.
    f = Folder(cdir / "Jogos Ação")
    yield f
    stop_launchers(f)


def restarted_v0(folder):
    """Starts of V0 after the parent's own: the restored launcher, started without a token."""
    return folder.starts(V0_VERSION)[1:]


def expect_rolled_back(folder, run, message):
    assert run.code == 1, run
    assert run.last == ["ERROR", message], run
    assert folder.apply_error() == message
    assert folder.is_old()
    # A marker the unconfirmed launcher wrote stays, as the transaction leaves every marker.
    assert [n for n in folder.tx_names() if not n.startswith("ready-")] == ["failed.json", "lock"]
    failed = json.loads((folder.tx / "failed.json").read_text())
    assert failed == {"sha256": folder.catalog["sha256"], "version": V1_VERSION}
    again = restarted_v0(folder)
    assert len(again) == 1 and not again[0][2], folder.log_lines()
    assert "--self-update-token" not in again[0][3] and to_windows(folder.config) in again[0][3]
    assert folder.litter() == []


def test_confirmed_launcher_commits(folder):
    run, v0 = folder.handoff(LUMVIK_HOOK_TIME_SCALE=CONFIRM_SCALE)
    assert run.code == 0, run
    assert run.lines[0].startswith("CACHE\t") and len(run.lines) == 1, run
    assert run.lines[0] == "CACHE\t" + to_windows(folder.cache)
    assert v0.wait(30) == 0
    assert folder.is_new()
    assert folder.tx_names() == ["lock"]
    v1 = folder.starts(V1_VERSION)
    assert len(v1) == 1 and v1[0][2], folder.log_lines()  # the token was kept
    assert any(line.startswith("handoff-seen") for line in folder.log_lines())
    assert folder.apply_error() is None and restarted_v0(folder) == []
    assert folder.litter() == []


@pytest.mark.parametrize("mode,message", [
    ("wrong-version", "new launcher did not confirm startup"),
    ("exit-before", "new launcher exited before confirmation"),
    ("exit-after", "new launcher failed after confirmation"),
])
def test_unconfirmed_launcher_rolls_back(folder, mode, message):
    # An end after the confirmation must fall inside the survival wait: at full scale there is a
    # second on either side of it, which a crowded machine needs.
    scale = "1" if mode == "exit-after" else TIME_SCALE
    run, v0 = folder.handoff(LUMVIK_FAKE_TOKENED=mode, LUMVIK_HOOK_TIME_SCALE=scale)
    expect_rolled_back(folder, run, message)
    # A rolled-back release is not applied again.
    folder.stage_release()
    v0b, pid = folder.start_v0()
    again = folder.apply(pid)
    assert again.last == ["ERROR", "release is not eligible"], again
    assert folder.is_old()


def test_old_launcher_that_never_closes_postpones(folder):
    run, v0 = folder.handoff(parent_args=("--fake-never-close",))
    assert run.code == 1, run
    assert run.last == ["ERROR", "launcher did not close; update postponed"], run
    assert folder.is_old()
    assert folder.tx_names() == ["lock"]  # the prepared journal was removed, nothing recorded
    assert folder.starts(V1_VERSION) == []
    v0.kill()


def test_file_held_open_changes_nothing(folder):
    holder = folder.base / "holder"
    holder.mkdir()
    (holder / "h.exe").write_bytes((FAKES / "v0" / "fake_launcher_v0.exe").read_bytes())
    import subprocess
    from conftest import WINE_RUN
    target = to_windows(folder.root / "LumvikPckTool.exe")
    hold = subprocess.Popen([WINE_RUN, str(holder / "h.exe"), "--config", to_windows(folder.config),
                             "--fake-hold", target], env=folder.env(LUMVIK_FAKE_LIFETIME_MS=60000),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: any(l.startswith("holding") for l in folder.log_lines()), 60, what="the holder holds")
        run, v0 = folder.handoff()
        assert run.code == 1, run
        assert "LumvikPckTool.exe" in run.last[1], run
        assert folder.is_old()
        assert folder.tx_names() == ["lock"]
        assert len(restarted_v0(folder)) == 1
        assert folder.starts(V1_VERSION) == []
    finally:
        hold.kill()


def test_apply_without_parent_and_with_a_foreign_parent(folder):
    run = folder.apply(0)
    assert run.last == ["ERROR", "apply requires parent process"], run
    assert (folder.tx / "lock").exists()
    v0, pid = folder.start_v0()
    folder.root.joinpath("LumvikGRLauncher.exe")  # V0 runs from this folder; a copy elsewhere is foreign
    other = Folder(folder.base / "other")
    ov0, opid = other.start_v0()
    run = folder.apply(opid)
    assert run.code == 1 and run.last[1].startswith("unexpected parent process: "), run
    assert folder.is_old() and folder.tx_names() == ["lock"]
    v0.kill()
    ov0.kill()


def test_rescue_without_arguments_rescues_its_own_folder(folder):
    run = run_program(folder.root / "LumvikGRLauncherRecovery.exe", [], may_be_silent=True, env=folder.env())
    assert run.code == 0, run
    log = folder.root / "fake-launcher.log"  # started without --config
    wait_for(log.exists, 30, what="the rescued launcher's log")
    line = log.read_text().splitlines()[0]
    assert line.startswith("start " + V0_VERSION) and "--config" not in line


def test_rescue_with_an_ended_parent_goes_on(folder):
    v0, pid = folder.start_v0(LUMVIK_FAKE_LIFETIME_MS=0)
    v0.wait(30)
    run = folder.rescue("--mode", "rescue", "--root", folder.root_win, "--parent", str(pid),
                        "--config", to_windows(folder.config))
    assert run.code == 0, run
    assert len(restarted_v0(folder)) == 1


def start_applier(folder, pid, **env):
    import subprocess
    from conftest import WINE_RUN
    args = ["--mode", "apply", "--root", folder.root_win, "--parent", str(pid),
            "--config", to_windows(folder.config), "--lang", "en"]
    return subprocess.Popen([WINE_RUN, str(folder.cache / "apply.exe"), *args], env=folder.env(**env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def start_player(folder, *args, **env):
    """The player starts the launcher of the folder (whichever version is installed now)."""
    import subprocess
    from conftest import WINE_RUN
    return subprocess.Popen([WINE_RUN, str(folder.root / "LumvikGRLauncher.exe"), "--config",
                             to_windows(folder.config), *args], env=folder.env(**env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# The applier is gone with the journal at "testing" while V1 still runs, and the player starts
# the launcher again: the rescue must change nothing (the running launcher's file cannot be
# replaced) and say so in its box; once V1 has ended, the next rescue restores the old release.
def test_rescue_while_the_new_launcher_runs_changes_nothing(folder):
    v0, pid = folder.start_v0()
    applier = start_applier(folder, pid, LUMVIK_FAKE_TOKENED="no-marker", LUMVIK_FAKE_LIFETIME_MS=300000)
    wait_for(lambda: folder.starts(V1_VERSION), 60, what="V1 started")
    applier.kill()
    applier.wait(30)
    journal = json.loads((folder.tx / "journal.json").read_text())
    assert journal["phase"] == "testing" and folder.is_new()
    box = start_player(folder, "--fake-dismiss-box", LUMVIK_FAKE_LIFETIME_MS=300000)
    player = start_player(folder)
    player.wait(60)
    wait_for(lambda: any(l.startswith("box ") for l in folder.log_lines()), 240, what="the recovery box")
    box.wait(30)
    text = next(l for l in folder.log_lines() if l.startswith("box "))
    assert text.startswith("box Não foi possível recuperar o launcher."), text
    assert "launcher files are in use; recovery retained: " in text
    assert folder.is_new()
    assert json.loads((folder.tx / "journal.json").read_text())["phase"] == "testing"
    assert not (folder.tx / "failed.json").exists()
    assert folder.apply_error().startswith("launcher files are in use; recovery retained: ")
    # V1 ends; the player's next start rescues to the old release and starts it.
    stop_launchers(folder)
    player = start_player(folder)
    player.wait(60)
    wait_for(lambda: len(folder.starts(V0_VERSION)) >= 2, 90, what="V0 started by the rescue")
    assert folder.is_old()
    assert [n for n in folder.tx_names() if not n.startswith("ready-")] == ["failed.json", "lock"]
    v0.kill()


# A second start during the confirmation: the new launcher finds the journal without a token,
# starts the rescue and ends; the rescue waits for the applier's lock, finds the update
# committed, and starts the launcher, which gives way to the running one.
def test_second_start_during_confirmation(folder):
    v0, pid = folder.start_v0()
    # Half-length waits: the confirmation and the rescue's lock wait last 30 s, ample for the
    # second start to reach the rescue while the marker is held back.
    env = dict(LUMVIK_FAKE_MARKER_GATE="go", LUMVIK_HOOK_TIME_SCALE="0.5")
    applier = start_applier(folder, pid, **env)
    wait_for(lambda: folder.starts(V1_VERSION), 120, what="V1 started")
    second = start_player(folder, **env)
    wait_for(lambda: any(l.startswith("rescue " + V1_VERSION) for l in folder.log_lines()), 120, what="rescue start")
    second.wait(60)
    (folder.log.parent / "go").write_text("go")
    out, _ = applier.communicate(timeout=120)
    assert applier.returncode == 0, out
    wait_for(lambda: any(l.startswith("second-instance") for l in folder.log_lines()), 120, what="second instance")
    assert folder.is_new() and folder.tx_names() == ["lock"]


def start_holder(folder, target, **env):
    """A helper process (a copy of the fake outside the launcher folder) that holds target open,
    shared for reading only (LUMVIK_FAKE_HOLD_AFTER: until a while after a process ended)."""
    import subprocess
    from conftest import WINE_RUN
    holder = folder.base / "holder"
    holder.mkdir(exist_ok=True)
    (holder / "h.exe").write_bytes((FAKES / "v0" / "fake_launcher_v0.exe").read_bytes())
    proc = subprocess.Popen([WINE_RUN, str(holder / "h.exe"), "--config", to_windows(folder.config),
                             "--fake-hold", to_windows(target)], env=folder.env(**env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: any(l.startswith("holding") for l in folder.log_lines()), 60, what="the holder holds")
    return proc


# The new launcher ends before confirming while a process of it still holds one of its files:
# the roll-back is refused while the file is held and tried again for 5 s, so it succeeds when
# the file is let go 2 s after the launcher's end; held for longer, the apply ends with the
# journal kept for a later rescue.
@pytest.mark.parametrize("let_go", [True, False])
def test_rollback_waits_for_files_in_use(folder, let_go):
    v0, pid = folder.start_v0()
    # Full-length waits: 5 s of retries, 3 s past the moment the file is let go.
    applier = start_applier(folder, pid, LUMVIK_FAKE_TOKENED="exit-before", LUMVIK_FAKE_MARKER_GATE="go",
                            LUMVIK_HOOK_TIME_SCALE="1")
    wait_for(lambda: folder.starts(V1_VERSION), 120, what="V1 started")
    v1_pid = folder.starts(V1_VERSION)[0][1]
    hold = {"LUMVIK_FAKE_HOLD_AFTER": f"{v1_pid}:2000"} if let_go else {}
    start_holder(folder, folder.root / "LumvikPckTool.exe", LUMVIK_FAKE_LIFETIME_MS=120000, **hold)
    (folder.log.parent / "go").write_text("go")
    out, _ = applier.communicate(timeout=120)
    last = out.decode("utf-8", "replace").rstrip("\n").split("\n")[-1]
    assert applier.returncode == 1, out
    if let_go:
        assert last == "ERROR\tnew launcher exited before confirmation", out
        assert folder.is_old()
        wait_for(lambda: len(restarted_v0(folder)) == 1, 60, what="the restored launcher started")
        # The roll-back finished only after the file was let go.
        lines = folder.log_lines()
        released = next(i for i, l in enumerate(lines) if l.startswith("released "))
        restarted = [i for i, l in enumerate(lines) if l.startswith("start " + V0_VERSION)][1]
        assert released < restarted, lines
    else:
        assert last.startswith("ERROR\tnew launcher exited before confirmation; recovery preserved: "
                               "launcher files are in use; recovery retained: "), out
        assert folder.is_new() and restarted_v0(folder) == []
        assert json.loads((folder.tx / "journal.json").read_text())["phase"] == "testing"
