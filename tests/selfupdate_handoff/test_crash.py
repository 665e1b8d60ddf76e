"""A launcher update stopped at any file step ends exactly old or exactly new once the recovery
program has run. A counting run of the real applier gives the steps T of an apply of the four
programs; every step N in 1..T is then killed before, killed after, or failed, each on its own
launcher folder, and the recovery program is run without faults. Where a kill leaves the journal
at "applying" or "testing", the rescue itself is killed at each of its own steps, then run again."""
import json
import os
import shutil
import time
import uuid
import warnings
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import DRIVE_C, to_windows
from handoff import (CONFIRM_SCALE, FINISHED_KILLS, PROGRAMS, STUCK_END_SECONDS, V0_VERSION, V1_VERSION,
                     Folder, running, stop_launchers)

# Each run mostly waits for processes and polls, so several run side by side even on two cores;
# the suite's five entries run side by side too, so each takes a share of the machine.
WORKERS = int(os.environ.get("LUMVIK_CRASH_WORKERS", min(8, max(2, len(os.sched_getaffinity(0)) // 2))))
# The suite runs as several ctest entries side by side: each has its own folders.
BASE = DRIVE_C / "lumvik-tests" / f"selfupdate-crash-{uuid.uuid4().hex[:8]}"


def parse_trace(path):
    """[(n, op, args, phase note in force)] of one run's trace."""
    steps, note = [], None
    if not path.exists():
        return steps
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if line.startswith("- "):
            note = line[2:]
            continue
        n, op, rest = line.split(" ", 2)
        steps.append((int(n), op, rest, note))
    return steps


def journal_moves(steps, phase):
    """Step numbers of the renames that put a journal of this phase in place."""
    return [n for n, op, rest, note in steps
            if op == "move" and rest.endswith("journal.json") and note == f"journal {phase}"]


def done(step, mode, n):
    """Whether step `step` took effect in a run faulted at step n."""
    if mode == "kill-before":
        return step < n
    if mode == "kill-after":
        return step <= n
    return step != n  # fail: only step n failed


def in_place(steps, phase, mode, n):
    return any(done(m, mode, n) for m in journal_moves(steps, phase))


def rescue(folder, trace=None, **env):
    extra = dict(env)
    if trace:
        extra["LUMVIK_HOOK_FAULT_TRACE"] = to_windows(trace)
    return folder.rescue("--mode", "rescue", "--root", folder.root_win, "--config", to_windows(folder.config),
                         "--lang", "en", **extra)


def report_finished_kills(since: int) -> int:
    """Says, as a warning in the suite's summary, which faulted runs the harness ended because
    Wine left them hanging in their own termination; returns how many."""
    finished = FINISHED_KILLS[since:]
    if finished:
        warnings.warn(f"{len(finished)} faulted runs were still there {STUCK_END_SECONDS} s after their seam's "
                      f"kill and were ended by the harness: " + " | ".join(finished))
    return len(finished)


def stop_all(folder, v0):
    """Any fake launcher still running: V0 waiting for a hand-off file that never came, V1."""
    waiting = v0.poll() is None
    v0.kill()
    v0.wait(30)
    if running(folder) - (1 if waiting else 0) > 0:
        stop_launchers(folder)


def check_end(folder, expect_new, expect_failed):
    assert sorted(p.name for p in folder.root.iterdir()) == sorted(
        PROGRAMS + ["LumvikGRLauncherRecovery.exe", ".lumvik-launcher-update"])
    if expect_new:
        assert folder.is_new()
    else:
        assert folder.is_old()
    names = [n for n in folder.tx_names() if not n.startswith("ready-")]
    assert names == (["failed.json", "lock"] if expect_failed else ["lock"])
    assert folder.litter() == []


def cleanup(folder):
    shutil.rmtree(folder.base, ignore_errors=True)
    shutil.rmtree(folder.cache, ignore_errors=True)


@pytest.fixture(scope="module")
def counted():
    shutil.rmtree(BASE, ignore_errors=True)
    BASE.mkdir(parents=True)
    folder = Folder(BASE / "count")
    trace = folder.base / "trace.txt"
    run, v0 = folder.handoff(LUMVIK_HOOK_FAULT_TRACE=to_windows(trace), LUMVIK_HOOK_TIME_SCALE=CONFIRM_SCALE)
    assert run.code == 0, run
    v0.wait(30)
    steps = parse_trace(trace)
    assert folder.is_new()
    yield folder, steps
    cleanup(folder)
    shutil.rmtree(BASE, ignore_errors=True)


def test_trace_order(counted):
    folder, steps = counted
    assert len(steps) > 40
    root = folder.root_win + "\\"
    replaces = [n for n, op, rest, note in steps if op == "move" and rest.split(" ")[1].startswith(root)
                and "\\.lumvik-launcher-update\\" not in rest.split(" ")[1]]
    assert len(replaces) == len(PROGRAMS)
    assert journal_moves(steps, "prepared")[0] < journal_moves(steps, "applying")[0] < replaces[0]
    assert replaces[-1] < journal_moves(steps, "testing")[0] < journal_moves(steps, "committed")[0]
    # Every temporary file is flushed before it is renamed into place.
    for n, op, rest, note in steps:
        if op == "move" and ("\\.write-" in rest or "\\.copy-" in rest):
            source = rest.split(" ")[0]
            flushes = [m for m, op2, rest2, _ in steps if op2 == "flush" and rest2 == source and m < n]
            assert flushes, f"step {n} renames {source} without a flush"
    # The journal goes last: after the new and backup folders, and nothing of the launcher after it.
    journal = folder.root_win + "\\.lumvik-launcher-update\\journal.json"
    deleted = [n for n, op, rest, note in steps if op == "delete" and rest == journal]
    assert len(deleted) == 1
    for n, op, rest, note in steps:
        if op in ("delete", "rmdir") and ("\\new" in rest or "\\backup" in rest):
            assert n < deleted[0]
    assert all(n <= deleted[0] or "ready-" in rest for n, op, rest, note in steps)
    print(f"\n{len(steps)} steps in an apply of the four programs")


def one_apply_fault(steps, mode, n):
    """One faulted apply and the recovery run; returns the killed state's phase (kills only)."""
    folder = Folder(BASE / f"{mode}-{n}")
    try:
        trace = folder.base / "trace.txt"
        try:
            run, v0 = folder.handoff(LUMVIK_HOOK_FAULT=f"{mode}:{n}", LUMVIK_HOOK_FAULT_TRACE=to_windows(trace),
                                     LUMVIK_FAKE_LIFETIME_MS=4000)
        except AssertionError as e:
            # A run that did not end: its last steps tell whether it got to its fault.
            raise AssertionError(f"{mode}:{n}: {e}\nlast steps: {parse_trace(trace)[-3:]}") from None
        stop_all(folder, v0)
        ran = parse_trace(trace)
        committed = in_place(ran, "committed", mode, n)
        applying = in_place(ran, "applying", mode, n)
        journal = folder.tx / "journal.json"
        phase = json.loads(journal.read_text())["phase"] if journal.exists() else None
        failed_step = next((rest for m, op, rest, note in ran if m == n), "")
        if mode == "fail":
            if run.code == 0:
                # Only failures that are retried or ignored: the lock (retried), the stale-name
                # clean-up's download.lock, the marker's delete after the commit.
                assert committed or failed_step.endswith(("\\lock", "download.lock")), (n, failed_step)
                assert failed_step.endswith(("\\lock", "download.lock")) or "ready-" in failed_step, (n, failed_step)
            else:
                assert run.code == 1, run
                assert folder.apply_error(), (n, failed_step)
                handoff_done = any(done(m, mode, n) for m, op, rest, note in ran
                                   if op == "move" and rest.endswith("handoff.ready"))
                confirmed = any(note == "journal committed" for m, op, rest, note in ran if m == n)
                if handoff_done and not committed and not confirmed:
                    again = folder.starts(V0_VERSION)[1:]
                    assert again and not again[0][2], (n, failed_step, folder.log_lines())
        r = rescue(folder, LUMVIK_FAKE_LIFETIME_MS=300)
        assert r.code == 0, (mode, n, failed_step, r)
        try:
            check_end(folder, committed, applying and not committed)
        except AssertionError as e:
            raise AssertionError(f"{mode}:{n} ({failed_step}): {e}") from None
        return phase
    finally:
        cleanup(folder)


@pytest.mark.parametrize("mode", ["kill-before", "kill-after", "fail"])
def test_fault_at_every_apply_step(counted, mode):
    folder, steps = counted
    total = len(steps)
    jobs = [(mode, n) for n in range(1, total + 1)]
    start, finished_before = time.monotonic(), len(FINISHED_KILLS)
    with ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(lambda job: (job, one_apply_fault(steps, *job)), jobs))
    finished = report_finished_kills(finished_before)
    phases = {phase for job, phase in results}
    if mode != "fail":  # a failed step leaves no journal behind to read
        assert {"prepared", "applying", "testing"} <= phases
    print(f"\n{len(jobs)} applies faulted with {mode} ({total} steps) in {time.monotonic() - start:.0f} s; "
          f"{finished} ended by the harness")


def killed_state(phase_wanted, counted_steps):
    """A folder killed by a fault that leaves the journal in this phase, and its snapshot."""
    moves = journal_moves(counted_steps, phase_wanted)
    n = moves[0]
    folder = Folder(BASE / f"rescue-{phase_wanted}")
    run, v0 = folder.handoff(LUMVIK_HOOK_FAULT=f"kill-after:{n}", LUMVIK_FAKE_LIFETIME_MS=4000)
    stop_all(folder, v0)
    assert json.loads((folder.tx / "journal.json").read_text())["phase"] == phase_wanted
    snapshot = folder.base.parent / f"snapshot-{phase_wanted}"
    shutil.rmtree(snapshot, ignore_errors=True)
    shutil.copytree(folder.root, snapshot, symlinks=True)
    return folder, snapshot


def one_rescue_fault(source, snapshot, mode, n):
    folder = source.copy_into(BASE / f"rescue-{source.base.name}-{mode}-{n}", snapshot)
    try:
        # Traced, so that a kill left hanging is seen (the trace's last line).
        killed = rescue(folder, trace=folder.base / "trace.txt", LUMVIK_HOOK_FAULT=f"{mode}:{n}",
                        LUMVIK_FAKE_LIFETIME_MS=300)
        assert killed.code != 0, (mode, n)
        again = rescue(folder, LUMVIK_FAKE_LIFETIME_MS=300)
        assert again.code == 0, (mode, n, again)
        try:
            check_end(folder, False, True)
        except AssertionError as e:
            raise AssertionError(f"rescue {mode}:{n}: {e}") from None
    finally:
        cleanup(folder)


@pytest.mark.parametrize("phase", ["applying", "testing"])
def test_fault_at_every_rescue_step(counted, phase):
    _, steps = counted
    folder, snapshot = killed_state(phase, steps)
    try:
        probe = folder.copy_into(BASE / f"rescue-count-{phase}", snapshot)
        trace = probe.base / "rescue-trace.txt"
        r = rescue(probe, trace=trace, LUMVIK_FAKE_LIFETIME_MS=300)
        assert r.code == 0, r
        rescue_steps = parse_trace(trace)
        check_end(probe, False, True)
        cleanup(probe)
        # A kill after step n leaves the disk as a kill before step n + 1 does, and the rescue has
        # no process of its own to leave behind: kills before every step and after the last one
        # cover every point where a rescue can be cut off.
        total = len(rescue_steps)
        jobs = [("kill-before", n) for n in range(1, total + 1)] + [("kill-after", total)]
        start = time.monotonic()
        finished_before = len(FINISHED_KILLS)
        with ThreadPoolExecutor(WORKERS) as pool:
            list(pool.map(lambda job: one_rescue_fault(folder, snapshot, *job), jobs))
        finished = report_finished_kills(finished_before)
        print(f"\n{len(jobs)} killed rescues from {phase} in {time.monotonic() - start:.0f} s; "
              f"{finished} ended by the harness")
    finally:
        cleanup(folder)
        shutil.rmtree(snapshot, ignore_errors=True)
