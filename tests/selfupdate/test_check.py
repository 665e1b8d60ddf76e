"""The self-updater's version and check modes against the launcher-release host on port 443:
the RESULT states, the offline answer from the cache, the downgrade guard, signatures, the
address guard across redirects, and refused answers."""
import json
import time

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from conftest import run_without_a_reader
from selfupdate_env import (BUILT_VERSION, expect_error, from_windows, launcher, other_host,  # noqa: F401
                            release_host)
from standins.launcher_release import LAUNCHER_PATH, envelope, payload_bytes

CATALOG = LAUNCHER_PATH + "latest.json"


def test_version_prints_the_built_in_version_only(launcher, cdir):
    r = launcher.run("version")
    assert (r.code, r.stdout, r.stderr) == (0, (BUILT_VERSION + "\n").encode(), b"")
    # even when the root is unusable
    (launcher.path / "LumvikGRLauncherRecovery.exe").unlink()
    r = launcher.run("version", "--root", "C:\\")
    assert (r.code, r.stdout) == (0, (BUILT_VERSION + "\n").encode())


def test_a_version_that_cannot_be_written_is_said_on_standard_error(launcher):
    r = run_without_a_reader(launcher.path / "LumvikGRSelfUpdate.exe", ["--mode", "version", "--root", launcher.win])
    line = r.stderr.decode("utf-8", "replace")
    assert line.startswith("LumvikGRSelfUpdate: ") and "stdout" in line and line.count("\n") == 1, r


def test_command_line_refusals(launcher):
    r = launcher.run("check", "--parent", "nope")
    assert r.code == 2 and r.stdout == b"" and b"parse error" in r.stderr and b"Usage" in r.stderr
    r = launcher.run("check", "--bogus", "1")
    assert r.code == 2 and b"flag provided but not defined: -bogus" in r.stderr
    r = launcher.run("check", "-h")
    assert r.code == 0 and r.stdout == b""
    r = launcher.run("fly")
    assert r.fields[0][0] == "CACHE"
    expect_error(r, "unknown mode")


def test_an_apply_error_also_lands_in_its_error_file(launcher):
    r = launcher.run("apply", "--parent", "4")  # no such process: the apply cannot start
    assert r.fields[0][0] == "CACHE" and r.fields[-1][0] == "ERROR" and r.code == 1
    assert (launcher.cache / "apply-error.txt").read_text() == r.fields[-1][1]


def test_root_refusals_print_no_cache_line(launcher, cdir):
    (launcher.path / "LumvikGRLauncherRecovery.exe").unlink()
    r = launcher.run("check")
    assert r.lines == ["ERROR\trecovery component is missing; reinstall launcher"] and r.code == 1
    r = launcher.run("check", "--root", "C:\\")
    assert r.lines == ["ERROR\tinstallation root cannot be a volume"]


def test_states_lines_and_headers(launcher, release_host):
    rel = release_host.publish("0.3.0.11", "0.3.0.2")
    r = launcher.run("check")
    assert r.code == 0, r
    assert r.fields[0][0] == "CACHE" and len(r.fields[0]) == 2
    assert r.lines[1:] == ["RESULT\tAVAILABLE\t0.3.0.11\t0.3.0.2"]
    assert (launcher.cache / "release.json").read_bytes() == rel.envelope
    [req] = release_host.requests(CATALOG)
    assert req.header("Accept-Encoding") == "identity"
    assert req.header("User-Agent") == "LumvikGRLauncher/" + BUILT_VERSION
    assert req.header("Accept") == "application/json, application/octet-stream"
    assert req.header("Host") == "localhost"

    # the release of the built-in version, and an older one: CURRENT (with no newer one cached)
    release_host.publish(BUILT_VERSION, "0.3.0.0")
    expect_error(launcher.run("check"), "catalog downgrade blocked")
    (launcher.cache / "release.json").unlink()
    release_host.publish(BUILT_VERSION, "0.3.0.0")
    assert launcher.run("check").lines[1:] == [f"RESULT\tCURRENT\t{BUILT_VERSION}\t0.3.0.0"]
    release_host.publish("0.3.0.9", "0.3.0.0")
    (launcher.cache / "release.json").unlink()
    assert launcher.run("check").lines[1:] == ["RESULT\tCURRENT\t0.3.0.9\t0.3.0.0"]

    # a release that was rolled back before: FAILED, until another one is published
    rel = release_host.publish("0.3.0.12", "0.3.0.0")
    tx = launcher.path / ".lumvik-launcher-update"
    tx.mkdir()
    (tx / "failed.json").write_text(json.dumps({"sha256": rel.catalog["sha256"], "version": "0.3.0.12"}))
    r = launcher.run("check")
    assert (r.code, r.lines[1:]) == (0, ["RESULT\tFAILED\t0.3.0.12\t0.3.0.0"])
    release_host.publish("0.3.0.13", "0.3.0.0")
    assert launcher.run("check").lines[1:] == ["RESULT\tAVAILABLE\t0.3.0.13\t0.3.0.0"]


def test_unreachable_host_answers_from_a_valid_cache_only(launcher, release_host):
    release_host.stop()  # nothing listens on 443
    r = launcher.run("check")
    assert r.code == 1 and r.fields[0][0] == "CACHE" and r.fields[-1][0] == "ERROR"
    assert "latest.json" in r.fields[-1][1], r
    assert not (launcher.cache / "release.json").exists()


def test_stalled_host_answers_from_the_cache_within_the_check_deadline(launcher, release_host):
    rel = release_host.publish("0.3.0.11", "0.3.0.0")
    start = time.monotonic()
    assert launcher.run("check").code == 0
    plain = time.monotonic() - start
    release_host.fault(CATALOG, stall="body")
    start = time.monotonic()
    r = launcher.run("check")
    took = time.monotonic() - start
    assert (r.code, r.lines[1:]) == (0, ["RESULT\tAVAILABLE\t0.3.0.11\t0.3.0.0"]), r
    # It waited for the 15 s deadline and not much more: the run's own start-up cost, as the
    # plain check beside it took, is not the deadline's (a loaded machine starts a program slowly).
    assert took >= 14 and took - plain < 20, (took, plain)
    assert (launcher.cache / "release.json").read_bytes() == rel.envelope


def test_downgrade_is_blocked_and_an_equal_version_replaces(launcher, release_host):
    release_host.publish("0.3.0.12", "0.3.0.0")
    assert launcher.run("check").code == 0
    cached = (launcher.cache / "release.json").read_bytes()
    release_host.publish("0.3.0.11", "0.3.0.0")
    expect_error(launcher.run("check"), "catalog downgrade blocked")
    assert (launcher.cache / "release.json").read_bytes() == cached
    same = release_host.publish("0.3.0.12", "0.3.0.1")
    assert launcher.run("check").lines[1:] == ["RESULT\tAVAILABLE\t0.3.0.12\t0.3.0.1"]
    assert (launcher.cache / "release.json").read_bytes() == same.envelope


def test_a_cache_out_of_reach_is_no_missing_cache(launcher, release_host):
    # a cached catalog that cannot be read for a moment (a bad network path) still holds its
    # floor: the check fails and stores nothing, as it must not take the older catalog
    release_host.publish("0.3.0.12", "0.3.0.0")
    assert launcher.run("check").code == 0
    cached = (launcher.cache / "release.json").read_bytes()
    release_host.publish("0.3.0.11", "0.3.0.0")
    r = launcher.run("check", env={"LUMVIK_HOOK_READ_FAULT": "release.json:53"})
    assert r.code == 1 and r.fields[-1][0] == "ERROR" and "release.json" in r.fields[-1][1], r
    assert (launcher.cache / "release.json").read_bytes() == cached


def test_an_unverifiable_cache_does_not_block_the_next_release(launcher, release_host):
    # a cached catalog of a higher version that no longer verifies (another key, as after a
    # key rotation) must not hold the launcher on it for ever
    release_host.publish("0.3.0.11", "0.3.0.0")
    assert launcher.run("check").code == 0
    stale = release_host.publish("0.3.0.99", "0.3.0.0", key=Ed25519PrivateKey.generate())
    (launcher.cache / "release.json").write_bytes(stale.envelope)
    good = release_host.publish("0.3.0.12", "0.3.0.0")
    r = launcher.run("check")
    assert (r.code, r.lines[1:]) == (0, ["RESULT\tAVAILABLE\t0.3.0.12\t0.3.0.0"]), r
    assert (launcher.cache / "release.json").read_bytes() == good.envelope
    # a damaged cache likewise
    (launcher.cache / "release.json").write_bytes(b"\x00garbage")
    assert launcher.run("check").code == 0


def test_a_catalog_signed_by_another_key_is_refused_and_blocks_nothing(launcher, release_host):
    release_host.publish("0.3.0.11", "0.3.0.0", key=Ed25519PrivateKey.generate())
    expect_error(launcher.run("check"), "signature verification failed")
    assert not (launcher.cache / "release.json").exists()
    # with a cache, the cache answers
    good = release_host.publish("0.3.0.11", "0.3.0.0")
    assert launcher.run("check").code == 0
    release_host.publish("0.3.0.12", "0.3.0.0", key=Ed25519PrivateKey.generate())
    assert launcher.run("check").lines[1:] == ["RESULT\tAVAILABLE\t0.3.0.11\t0.3.0.0"]
    assert (launcher.cache / "release.json").read_bytes() == good.envelope
    release_host.publish("0.3.0.12", "0.3.0.0")
    assert launcher.run("check").lines[1:] == ["RESULT\tAVAILABLE\t0.3.0.12\t0.3.0.0"]


def test_refused_answers(launcher, release_host):
    rel = release_host.publish("0.3.0.11", "0.3.0.0")
    cases = [
        (dict(status=404), "HTTP 404"),
        (dict(status=500), "HTTP 500"),
        (dict(headers={"Content-Encoding": "gzip"}), "unexpected HTTP encoding"),
        # every such header counts, not the first alone
        (dict(headers=[("Content-Encoding", "identity"), ("Content-Encoding", "gzip")]), "unexpected HTTP encoding"),
        (dict(headers={"Content-Encoding": "identity, gzip"}), "unexpected HTTP encoding"),
    ]
    for fault, message in cases:
        release_host.fault(CATALOG, **fault)
        expect_error(launcher.run("check"), message)
    release_host.fault(CATALOG, headers={"Content-Encoding": "identity"})
    assert launcher.run("check").code == 0
    (launcher.cache / "release.json").unlink()

    oversize = rel.envelope + b" " * (131073 - len(rel.envelope))
    release_host.clear()
    release_host.put("latest.json", oversize)
    expect_error(launcher.run("check"), "invalid envelope")
    release_host.put("latest.json", rel.envelope + b"{}")
    expect_error(launcher.run("check"), "trailing JSON")
    release_host.put("latest.json", b"{\"payload\":")
    r = launcher.run("check")
    assert r.fields[-1][1].startswith("json:"), r
    bad = envelope(payload_bytes({**rel.catalog, "url": "https://localhost:8443/lumvikupdates/launcher/setup.exe"}))
    release_host.put("latest.json", bad)
    expect_error(launcher.run("check"), "untrusted URL")
    assert not (launcher.cache / "release.json").exists()


def test_redirects(launcher, release_host, other_host):
    rel = release_host.publish("0.3.0.11", "0.3.0.0")

    def chain(hops):
        release_host.clear()
        release_host.clear_log()
        release_host.fault(CATALOG, redirect=f"{LAUNCHER_PATH}h1")
        for i in range(1, hops):
            release_host.fault(f"{LAUNCHER_PATH}h{i}", redirect=f"https://localhost{LAUNCHER_PATH}h{i + 1}")
        release_host.put(f"h{hops}", rel.envelope)

    # four hops pass (relative and absolute Locations), every hop with the three headers
    chain(4)
    r = launcher.run("check")
    assert r.code == 0, r
    hops = [e for e in release_host.requests() if e.status in (302, 200)]
    assert len(hops) == 5
    for e in hops:
        assert e.header("Accept-Encoding") == "identity" and e.header("Accept") == \
            "application/json, application/octet-stream" and e.header("User-Agent") == "LumvikGRLauncher/0.3.0.10"
    (launcher.cache / "release.json").unlink()
    chain(5)
    r = launcher.run("check")
    assert "redirect blocked" in r.fields[-1][1], r
    assert len(release_host.requests()) == 5  # the fifth redirect was never followed

    refused = [other_host.url(CATALOG),                                  # another port
               f"http://localhost{CATALOG}",                              # another scheme
               "https://LOCALHOST" + CATALOG,                             # the host in other case
               "https://localhost/elsewhere/latest.json",                 # another path
               "https://localhost" + LAUNCHER_PATH + "%2e%2e/x.json"]     # a hidden ".."
    for target in refused:
        release_host.clear()
        release_host.clear_log()
        release_host.fault(CATALOG, redirect=target)
        r = launcher.run("check")
        assert r.code == 1 and "redirect blocked" in r.fields[-1][1], (target, r)
        assert len(release_host.requests()) == 1, target
    assert other_host.requests() == []
