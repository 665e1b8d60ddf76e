"""The self-updater's download mode against the launcher-release host: the verified installer,
the stage it extracts, apply.exe and prepared.json; every refused transfer and installer fault
leaves no temporary file, and the download lock admits one run at a time."""
import contextlib
import hashlib
import time

import pytest

from selfupdate_env import (SELFUPDATE, expect_error, launcher, release_host,  # noqa: F401
                            wait_for)
from standins.launcher_release import LAUNCHER_PATH

SETUP = LAUNCHER_PATH + "setup.exe"
HOOK = {"LUMVIK_HOOK_RUN_DEADLINE_MS": "10000"}  # the whole run: the transfer, then the hang


def checked(launcher, release_host, version="0.3.0.11", mode="ok"):
    rel = release_host.publish(version, "0.3.0.0", mode=mode)
    r = launcher.run("check")
    assert r.code == 0, r
    return rel


def assert_ready(launcher, rel, r):
    assert r.code == 0, r
    assert r.lines[-1] == f"RESULT\tREADY\t{rel.version}\t{rel.minimum}"
    cache = launcher.cache
    assert (cache / "setup.exe").read_bytes() == rel.setup
    for name, data in rel.files.items():
        assert (cache / "stage" / name).read_bytes() == data
    assert (cache / "apply.exe").read_bytes() == SELFUPDATE.read_bytes()
    assert (cache / "prepared.json").read_bytes() == (cache / "release.json").read_bytes() == rel.envelope
    assert launcher.temporaries() == []


def test_ready_with_throttled_progress(launcher, release_host):
    rel = checked(launcher, release_host)
    release_host.fault(SETUP, throttle=(16384, 0.01))
    start = time.monotonic()
    r = launcher.run("download")
    took = time.monotonic() - start
    assert_ready(launcher, rel, r)
    progress = [f for f in r.fields if f[0] == "SELFPROGRESS"]
    assert progress and all(len(f) == 4 for f in progress)
    assert progress[-1][1:3] == [str(len(rel.setup))] * 2
    received = [int(f[1]) for f in progress]
    assert received == sorted(received) and int(progress[0][2]) == len(rel.setup)
    assert len(progress) <= took / 0.25 + 2, (len(progress), took)
    assert len(progress) >= 2
    [req] = release_host.requests(SETUP)
    assert req.header("Accept-Encoding") == "identity" and req.header("User-Agent") == "LumvikGRLauncher/0.3.0.10"
    # a second download replaces the stage whole
    (launcher.cache / "stage" / "stray.txt").write_text("x")
    assert_ready(launcher, rel, launcher.run("download"))
    assert not (launcher.cache / "stage" / "stray.txt").exists()


@pytest.mark.parametrize("fault,message", [
    (dict(status=404), "HTTP 404"),
    (dict(headers={"Content-Encoding": "gzip"}), "unexpected HTTP encoding"),
    (dict(content_length=12345), "unexpected download size"),
    (dict(content_length="missing", extra=b"!"), "download exceeds size"),
    (dict(truncate=100000), "download integrity mismatch"),
    (dict(flip=5000), "download integrity mismatch"),
])
def test_refused_transfers_leave_the_cache_as_it_was(launcher, release_host, fault, message):
    checked(launcher, release_host)
    before = launcher.cache_state()
    release_host.fault(SETUP, **fault)
    expect_error(launcher.run("download"), message)
    after = launcher.cache_state()
    after.pop("download.lock", None)
    before.pop("download.lock", None)  # the check stored its catalog under the lock
    assert after == before
    assert launcher.temporaries() == []


def test_not_eligible_and_no_check_yet(launcher, release_host):
    release_host.publish("0.3.0.11", "0.3.0.0")
    r = launcher.run("download")
    assert r.code == 1 and "release.json" in r.fields[-1][1], r
    release_host.publish("0.3.0.10", "0.3.0.0")
    assert launcher.run("check").code == 0
    expect_error(launcher.run("download"), "release is not eligible")
    assert release_host.requests(SETUP) == []


def installer_fault(launcher, release_host, mode, env=None):
    checked(launcher, release_host, mode=mode)
    return launcher.run("download", env=env)


def test_installer_exit_code_and_output(launcher, release_host):
    r = installer_fault(launcher, release_host, "exit3")
    expect_error(r, "stage failed: exit status 3 installer refused: disk on fire ")
    assert not (launcher.cache / "prepared.json").exists() and launcher.temporaries() == []


def test_installer_wrong_or_missing_file(launcher, release_host):
    r = installer_fault(launcher, release_host, "wrong")
    expect_error(r, "integrity mismatch: LumvikGRSelfUpdate.exe")
    r = installer_fault(launcher, release_host, "missing")
    assert r.code == 1 and "LumvikGRSelfUpdate.exe" in r.fields[-1][1], r
    assert not (launcher.cache / "prepared.json").exists() and launcher.temporaries() == []


def test_a_hanging_installer_is_killed_at_the_run_deadline(launcher, release_host):
    checked(launcher, release_host, mode="hang")
    # The deadline covers the transfer too: 1 ms of it ends the download before the installer
    # (the release build's proof that this seam is gone relies on that).
    r = launcher.run("download", env={"LUMVIK_HOOK_RUN_DEADLINE_MS": "1"})
    assert r.code == 1 and "context deadline exceeded" in r.fields[-1][1], r
    assert not (launcher.cache / "setup.exe").exists()
    start = time.monotonic()
    r = launcher.run("download", env=HOOK)
    assert time.monotonic() - start < 40
    assert r.code == 1 and r.fields[-1][1].startswith("stage failed: installer killed"), r
    assert "context deadline exceeded" in r.fields[-1][1]
    assert not (launcher.cache / "prepared.json").exists() and launcher.temporaries() == []


def test_the_installers_children_end_with_it(launcher, release_host):
    rel = checked(launcher, release_host, mode="child")
    r = launcher.run("download")
    assert_ready(launcher, rel, r)
    log = launcher.cache / "linger.log"
    size = log.stat().st_size if log.exists() else 0
    time.sleep(0.6)
    assert (log.stat().st_size if log.exists() else 0) == size


def test_installer_output_is_captured_with_a_bound(launcher, release_host):
    checked(launcher, release_host, mode="flood")
    r = launcher.run("download")
    text = r.fields[-1][1]
    assert r.code == 1 and text.startswith("stage failed: exit status 3 "), r.lines[-1][:200]
    assert text.endswith("flood end ")
    assert 64 * 1024 <= len(text) - len("stage failed: exit status 3 ") <= 64 * 1024 + 1


def test_a_failed_stage_leaves_no_prepared_release(launcher, release_host):
    rel = checked(launcher, release_host)
    assert_ready(launcher, rel, launcher.run("download"))
    release_host.publish("0.3.0.11", "0.3.0.0", mode="exit3", files=rel.files)
    check = launcher.run("check")
    assert check.code == 0, check
    r = launcher.run("download")
    expect_error(r, "stage failed: exit status 3 installer refused: disk on fire ")
    assert not (launcher.cache / "prepared.json").exists(), r
    assert not (launcher.cache / "stage").exists(), r


@contextlib.contextmanager
def stalled_download(launcher, release_host):
    """A download that holds the download lock, its transfer stalled, until the block ends."""
    release_host.fault(SETUP, stall="body")
    first = launcher.start("download")
    try:
        assert wait_for(lambda: any(n.startswith(".download-") for n in launcher.temporaries())), \
            launcher.temporaries()
        yield
    finally:
        first.kill()  # as the launcher kills a run on close
        first.wait()


def run_once_the_lock_is_free(launcher, mode, within=60):
    """A run of mode, started again for a while as long as the killed download's lock is held."""
    end = time.monotonic() + within
    r = launcher.run(mode)
    while r.code != 0 and "another launcher update is active" in r.lines[-1] and time.monotonic() < end:
        time.sleep(0.25)
        r = launcher.run(mode)
    return r


def test_one_download_at_a_time_and_stale_temporaries_go(launcher, release_host):
    rel = checked(launcher, release_host)
    with stalled_download(launcher, release_host):
        r = launcher.run("download")
        assert r.code == 1
        assert r.fields[-1][1].startswith("another launcher update is active: "), r
    # wine-run ends with the program; wait until the lock is free again
    assert wait_for(lambda: not any(n.startswith(".download-") for n in launcher.temporaries())
                    or launcher.run("version").code == 0)
    (launcher.cache / ".write-stale").write_bytes(b"x" * 1000)
    release_host.clear()
    assert_ready(launcher, rel, run_once_the_lock_is_free(launcher, "download"))


def test_a_check_beside_a_download_stores_nothing_under_its_lock(launcher, release_host):
    # The download deletes the cache's stale temporaries under its lock, so a check writes
    # release.json only under that lock too: it waits 5 s for it, and beside a download that
    # holds it for the whole transfer it gives up and leaves release.json as it was.
    checked(launcher, release_host)
    cached = (launcher.cache / "release.json").read_bytes()
    with stalled_download(launcher, release_host):
        release_host.publish("0.3.0.12", "0.3.0.0")
        release_host.fault(SETUP, stall="body")
        start = time.monotonic()
        r = launcher.run("check")
        took = time.monotonic() - start
        assert r.code == 1 and r.fields[-1][1].startswith("another launcher update is active: "), r
        assert 5 <= took < 30, took
        assert (launcher.cache / "release.json").read_bytes() == cached
    r = run_once_the_lock_is_free(launcher, "check")
    assert r.lines[1:] == ["RESULT\tAVAILABLE\t0.3.0.12\t0.3.0.0"], r
