"""The real launcher updates itself: V0 finds V1 on the release host, the player accepts the
download and the restart, V0 hands over to the applier and ends, and V1 runs with its token and
confirms; a release whose launcher carries another version than its catalog is rolled back and
V0 comes back and says so; an apply killed while it replaces the files is rescued by the
recovery program at the next start."""
import json
import subprocess
import uuid

import pytest

from conftest import DRIVE_C, WINE_RUN, to_windows
from launcher_update import (LONG, SCALE_CONFIRMED, SCALE_UNCONFIRMED, V0, V1, V2, Install, close_launcher,
                             helper, helper_line, helper_start, program_files, sha, update_through_dialogs, wait_for)
from standins.launcher_release import LauncherReleaseHost, port_443_held

FAILED_TEXT = "Launcher update failed. Previous version restored; waiting for a new release."
INVALID_VALUES = "Configuração do launcher contém arquitetura ou idioma inválido."
TX = "\\.lumvik-launcher-update\\"


def publish(host, launcher_version):
    """Catalog version 0.3.0.11 with the programs of a build whose launcher is launcher_version."""
    return host.publish(V1, "0.3.0.1", files=program_files(launcher_version))


def apply_block(lines, root_win):
    """The applier's own trace lines (its steps count from 1; the check, download and the new
    launcher's check runs write theirs to the same file) and the step numbers of its launcher
    file replacements."""
    def replaces_file(line):
        n, op, rest = line.split(" ", 2)
        return op == "move" and any(rest.endswith(" " + root_win + "\\" + name) for name in
                                    ("LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe", "LumvikPckTool.exe",
                                     "LumvikGRSelfUpdate.exe"))
    steps = [line for line in lines if not line.startswith("- ")]
    first = next(i for i, line in enumerate(steps) if replaces_file(line))
    begin = max(i for i in range(first + 1) if steps[i].split(" ", 1)[0] == "1")
    block = []
    for line in steps[begin:]:
        n = int(line.split(" ", 1)[0])
        if block and n != block[-1][0] + 1:
            continue  # another process's step
        block.append((n, line))
    return [n for n, line in block if replaces_file(line)]


@pytest.fixture(scope="module")
def release_host(tmp_path_factory):
    """The launcher-release host on port 443, for every test of the suite (one port)."""
    with port_443_held():
        host = LauncherReleaseHost(tmp_path_factory.mktemp("release-host")).start()
        yield host
        host.stop()


@pytest.fixture(scope="module")
def updated(release_host):
    """V0 updated to V1 through the dialogs; yields what the run left for the checks."""
    install = Install(DRIVE_C / "lumvik-tests" / f"launcher-update-{uuid.uuid4().hex[:8]}")
    watcher = None
    try:
        rel = publish(release_host, V1)
        old, accepted, watcher = update_through_dialogs(install, SCALE_CONFIRMED)
        applier = helper_line(watcher)
        new = install.wait_paint(V1)
        window = helper("window", LONG * 1000, new.pid)
        yield dict(install=install, release=rel, old=old, new=new, applier=applier, window=window,
                   trace=install.trace_lines())
    finally:
        install.cleanup(watcher)


def test_v0_updates_itself_to_v1(updated):
    install, rel, new = updated["install"], updated["release"], updated["new"]
    assert updated["applier"] == "exit 0", (updated["applier"], install.apply_error())
    # The running launcher is V1: its window, its image file and what it says of itself.
    window = updated["window"]
    assert window.code == 0, window
    pid, image = window.lines[0].split(" ", 2)[1:]
    assert int(pid) == new.pid and new.kept
    assert image.lower() == (install.root_win + "\\LumvikGRLauncher.exe").lower()
    assert sha((install.root / "LumvikGRLauncher.exe").read_bytes()) == sha(rel.files["LumvikGRLauncher.exe"])
    assert rel.files["LumvikGRLauncher.exe"] != install.installed["LumvikGRLauncher.exe"]
    assert install.programs() == rel.files
    assert (install.root / "LumvikGRLauncherRecovery.exe").read_bytes() == install.recovery
    # Committed: nothing of the transaction is left but its lock.
    assert install.tx_names() == ["lock"]
    assert install.apply_error() is None
    assert updated["old"].version == V0 and not updated["old"].kept


def test_a_fresh_start_after_the_update_runs_no_rescue(updated):
    install, new = updated["install"], updated["new"]
    close_launcher(new.pid)
    install.trace.unlink()
    painted = len(install.paints())
    proc = install.start(SCALE_CONFIRMED)
    fresh = install.wait_paint(V1, after=painted)
    assert not fresh.kept
    # Only the new launcher's own check wrote files: nothing touched the transaction folder.
    assert wait_for(lambda: any("release.json" in line for line in install.trace_lines()), 60)
    assert not [line for line in install.trace_lines() if TX in line]
    close_launcher(fresh.pid)
    assert proc.wait(LONG) == 0
    assert install.tx_names() == ["lock"]


def test_a_release_whose_launcher_does_not_confirm_is_rolled_back(release_host, cdir):
    install = Install(cdir)
    watcher = None
    try:
        publish(release_host, V2)
        old, accepted, watcher = update_through_dialogs(install, SCALE_UNCONFIRMED)
        # The launcher inside says 0.3.0.12: its marker never matches, the applier ends it after
        # the confirmation wait, puts V0 back and starts it without a token.
        bad = install.wait_paint(V2)
        assert bad.kept
        assert helper_line(watcher) == "exit 1"
        assert install.apply_error() == "new launcher did not confirm startup"
        assert install.programs() == install.installed
        # The rejected marker stays beside failed.json (only a commit deletes it): it names the
        # version the launcher carries.
        [marker] = [n for n in install.tx_names() if n.startswith("ready-")]
        assert (install.tx / marker).read_text().startswith(V2 + "|")
        assert [n for n in install.tx_names() if n != marker] == ["failed.json", "lock"]
        back = install.wait_paint(V0, after=bad.index + 1)
        assert not back.kept
        # Its own check finds the rolled-back release and the status line says so.
        assert wait_for(lambda: FAILED_TEXT in install.statuses(back.pid), LONG), install.statuses(back.pid)
        close_launcher(back.pid)
        r = install.self_updater("check")
        assert r.code == 0 and r.last == ["RESULT", "FAILED", V1, "0.3.0.1"], r
    finally:
        install.cleanup(watcher)


def test_a_configuration_with_a_value_reset_to_its_default_still_confirms(release_host, cdir):
    """An interface language the launcher does not know: each launcher warns at its start and
    runs in Portuguese, and the new one, which read its configuration, still writes its ready
    marker, so the update commits."""
    install = Install(cdir)
    install.config.write_text("[Launcher]\nUILanguage=fr\n")
    watcher = boxes = None
    try:
        rel = publish(release_host, V1)
        boxes = helper_start("boxes", install.root_win, 2, 2 * LONG * 1000)
        old, accepted, watcher = update_through_dialogs(install, SCALE_CONFIRMED,
                                                        ("Atualizar launcher", "Reiniciar agora"))
        assert helper_line(watcher) == "exit 0", install.apply_error()
        new = install.wait_paint(V1)
        assert new.kept and new.pid != old.pid
        assert install.programs() == rel.files
        assert install.tx_names() == ["lock"]
        said = [line.rstrip("\r") for line in helper_line(boxes).splitlines()]
        assert said == ["box " + INVALID_VALUES] * 2, said
        assert install.config.read_text() == "[Launcher]\nUILanguage=fr\n"  # nothing written back
    except BaseException:
        # A launcher restarted by a rollback waits in its start box, holding the single-instance
        # mutex that the next tests' launchers would give way to.
        helper("boxes", install.root_win, 3, 5000)
        raise
    finally:
        if boxes is not None and boxes.poll() is None:
            boxes.kill()
        install.cleanup(watcher)


def test_an_apply_killed_while_replacing_is_rescued_at_the_next_start(updated, release_host, cdir):
    replaces = apply_block(updated["trace"], updated["install"].root_win)
    assert len(replaces) == 4, replaces
    install = Install(cdir)
    apply = None
    try:
        publish(release_host, V1)
        assert install.self_updater("check").code == 0
        ready = install.self_updater("download")
        assert ready.last[:2] == ["RESULT", "READY"], ready
        # V0 runs and declines its own prompt; the applier, started for it as V0 would, is killed
        # just after the second of its four file replacements.
        proc = install.start(SCALE_CONFIRMED)
        old = install.wait_paint(V0)
        assert helper("answer", "Update launcher", LONG * 1000, "no").code == 0
        apply = subprocess.Popen(
            [WINE_RUN, str(install.cache / "apply.exe"), "--mode", "apply", "--root", install.root_win,
             "--parent", str(old.pid), "--config", to_windows(install.config), "--lang", "en"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=install.env(SCALE_CONFIRMED, LUMVIK_HOOK_FAULT=f"kill-after:{replaces[1]}"))
        handoff = install.cache / "handoff.ready"
        assert wait_for(lambda: handoff.exists() and handoff.read_bytes().split(b"\n")[0] == str(old.pid).encode(), LONG)
        close_launcher(old.pid)
        assert proc.wait(LONG) == 0
        assert apply.wait(LONG) != 0
        journal = json.loads((install.tx / "journal.json").read_text())
        assert journal["phase"] == "applying"
        programs = install.programs()
        assert programs != install.installed and programs["LumvikGRLauncher.exe"] != install.installed["LumvikGRLauncher.exe"]

        # The next start hands over to the recovery program, which restores V0 and starts it.
        install.trace.unlink()
        painted = len(install.paints())
        again = install.start(SCALE_CONFIRMED)
        assert again.wait(LONG) == 0
        back = install.wait_paint(V0, after=painted)
        assert not back.kept
        assert any(TX in line and line.split(" ", 2)[1] in ("create", "move") for line in install.trace_lines())
        assert install.programs() == install.installed
        assert install.tx_names() == ["failed.json", "lock"]
        assert helper("window", LONG * 1000, back.pid).code == 0
    finally:
        install.cleanup(apply)
