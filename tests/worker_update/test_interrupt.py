"""Runs that the player pauses or cancels, an apply that another program makes fail, and a worker
killed while it applies."""
import json
import time

from conftest import to_windows
from standins.clients import Sleeper
from standins.publisher import publisher, publisher_factory  # noqa: F401  (fixtures)
from standins.updates import (BLOCK, LiveRun, block_requests, blocks_of, client_release, install, installed,
                     pattern, pending_update, release_tree, state_names, worker_args)

SLOW = (65536, 0.02)  # a 4 MiB block in about 1.3 s


def control(cdir):
    folder = cdir.parent / (cdir.name + "-control")
    folder.mkdir(exist_ok=True)
    return folder / "pause.flag", folder / "cancel.flag"


def flags(pause, cancel):
    return ["-cancel-file", to_windows(cancel), "-pause-file", to_windows(pause)]


def is_transfer_of(path):
    return lambda f: f[0] == "PROGRESS" and f[1] == "transfer" and f[4] == path


def is_phase(phase):
    return lambda f: f[0] == "PROGRESS" and f[1] == phase


def test_a_pause_waits_after_the_block_and_resumes_once(publisher, cdir):
    rel = client_release()
    rel.publish(publisher.root)
    block = blocks_of(rel.file_bytes("data/realm.data"))[0]
    publisher.fault("/chunks/" + block, throttle=SLOW)
    pause, cancel = control(cdir)
    run = LiveRun(worker_args("update", cdir, publisher, *flags(pause, cancel)))
    run.until(is_transfer_of("data/realm.data"))
    pause.write_bytes(b"")
    paused = run.until(is_phase("paused"))
    requests = len(publisher.requests())
    time.sleep(1.0)
    assert len(publisher.requests()) == requests, "no request while paused"
    assert publisher.requests("/chunks/" + block)[0].finished, "the block in flight was finished first"
    pause.unlink()
    resumed = run.until(is_phase("resumed"))
    r = run.finish()
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.0"]), r
    assert [f[1] for f in r.fields].count("paused") == 1 and [f[1] for f in r.fields].count("resumed") == 1
    # Both repeat the record before the pause (the block's "downloading"), with speed 0.
    assert paused[2:6] == resumed[2:6] and paused[6] == "0"
    assert paused[4].startswith("data/realm.data: Reconstruindo arquivo; download: "), paused
    assert installed(cdir) == release_tree(rel)


def test_a_cancel_during_a_block_changes_nothing(publisher, cdir):
    old, _, changed = pending_update(publisher.root, cdir)
    publisher.fault("/chunks/" + changed, throttle=SLOW)
    pause, cancel = control(cdir)
    run = LiveRun(worker_args("verify", cdir, publisher, *flags(pause, cancel)))
    run.until(is_transfer_of("data/realm.data"))
    cancel.write_bytes(b"")
    r = run.finish()
    assert r.code == 1, r
    assert r.last[1].startswith("operação cancelada; verifique a instalação antes de jogar: "), r
    assert installed(cdir) == release_tree(old)
    assert state_names(cdir) == ["lock"]


def changed_release(old, version, paths):
    new = client_release(version)
    for path in paths:
        new.set_file(path, old.file_bytes(path) + b" changed")
    return new


def test_an_apply_failure_restores_the_earlier_entries(publisher, cdir):
    old = client_release()
    old.publish(publisher.root)
    install(cdir, old)
    # Pending in manifest order: realm.data, a.txt, b.txt, m.dat; b.txt will be held open.
    new = changed_release(old, "1.0.0.1", ["data/realm.data", "resources/ui/a.txt",
                                           "resources/ui/b.txt", "resources/models/m.dat"])
    new.publish(publisher.root)
    publisher.fault("/chunks/" + blocks_of(new.file_bytes("resources/models/m.dat"))[0], throttle=(4096, 0.02))
    pause, cancel = control(cdir)
    run = LiveRun(worker_args("verify", cdir, publisher, *flags(pause, cancel)))
    # Paused after the last block, just before the apply: another program opens b.txt then.
    run.until(is_transfer_of("resources/models/m.dat"))
    pause.write_bytes(b"")
    run.until(is_phase("paused"))
    holder = cdir.parent / (cdir.name + "-holder") / "holder.exe"
    with Sleeper(holder, hold=to_windows(cdir / "resources" / "ui" / "b.txt")):
        pause.unlink()
        r = run.finish()
    assert r.code == 1, r
    assert r.last[1].startswith("aplicar resources/ui/b.txt: "), r
    assert [f[2] for f in r.fields if f[:2] == ["PROGRESS", "applying"]][-1] == "2"
    assert installed(cdir) == release_tree(old)
    assert state_names(cdir) == ["lock"]


def test_a_worker_killed_while_applying_is_recovered_by_the_next_verify(worker, publisher, cdir):
    old = client_release()
    for i in range(40):
        old.set_file(f"resources/many/a-file-with-a-rather-long-name-to-fill-lines-{i:03d}.bin", pattern(100, i))
    old.publish(publisher.root)
    install(cdir, old)
    new = changed_release(old, "1.0.0.1", [p for p in old.files if p.startswith("resources/many/")])
    new.publish(publisher.root)
    last = list(new.files)[-1]
    publisher.fault("/chunks/" + blocks_of(new.file_bytes(last))[0], throttle=(16, 0.05))
    pause, cancel = control(cdir)
    # A one-page output pipe: once this test stops reading, the worker stops at its next line.
    run = LiveRun(worker_args("verify", cdir, publisher, *flags(pause, cancel)), pipe_size=4096)
    run.until(is_transfer_of(last))
    pause.write_bytes(b"")
    run.until(is_phase("paused"))
    pause.unlink()
    # Let it apply until the pipe is full, then kill it.
    end = time.monotonic() + 30
    while run.pending_bytes() < 3500 and time.monotonic() < end:
        time.sleep(0.05)
    time.sleep(0.3)
    run.kill()

    journal = json.loads((cdir / ".lumvik-update" / "journal.json").read_bytes())
    assert journal["state"] == "applying"
    files = installed(cdir)
    assert files not in (release_tree(old), release_tree(new)), "killed half way through the apply"

    r = worker("-mode", "inspect", "-root", to_windows(cdir), "-architecture", "x64")
    assert r.lines == ["ERROR\tatualização interrompida; use atualizar ou verificar para recuperar "
                       "antes de jogar"], r
    publisher.clear()
    publisher.clear_log()
    r = worker(*worker_args("verify", cdir, publisher))
    assert (r.code, r.last) == (0, ["DONE", "1.0.0.1"]), r
    assert r.fields[0] == ["PROGRESS", "recovering", "0", "0", "Recuperando atualização interrompida",
                           "0", "0", "", "0", "0"], r
    assert installed(cdir) == release_tree(new)
    assert state_names(cdir) == ["installed-version", "lock"]
    # Recovery restored the old files, so the changed ones were fetched again.
    assert len(block_requests(publisher)) == 40
