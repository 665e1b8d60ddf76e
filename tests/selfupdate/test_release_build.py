"""The release flavour: a build without test seams, configured with a key made in this run and
the host "localhost", checks and downloads like the development build, refuses a catalog signed
with the TEST ONLY key, and holds neither that key nor a seam name; a build without an explicit
key refuses to configure; the packaging script refuses the test key, "localhost" and any
program that carries the test key or a seam name."""
import base64
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from conftest import BUILD, shared_folder_of_the_build
from selfupdate_env import LauncherFolder, expect_error, release_host  # noqa: F401
from standins.launcher_release import TEST_PUBKEY_FILE

TOP = Path(__file__).resolve().parents[2]
RELEASE_BUILD = BUILD / "release-flavour"
PACKAGE = TOP / "scripts" / "package-release"


def public_text(key: Ed25519PrivateKey) -> str:
    raw = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return base64.b64encode(raw).decode() + "\n"


# The second build runs beside the other suites: at the lowest priority and on two cores, so the
# timed suites keep their machine.
NICE = ["nice", "-n", "19"]


def configure(build: Path, *settings) -> subprocess.CompletedProcess:
    return subprocess.run([*NICE, "cmake", "-S", str(TOP), "-B", str(build), "-G", "Ninja",
                           "-DCMAKE_BUILD_TYPE=Release", *settings],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


@pytest.fixture(scope="module")
def release_flavour():
    """(bin folder, signing key) of a hooks-off build of the self-updater with a fresh key."""
    with shared_folder_of_the_build("release-flavour"):
        key = Ed25519PrivateKey.generate()
        key_dir = BUILD / "release-flavour-key"
        key_dir.mkdir(parents=True, exist_ok=True)
        key_file = key_dir / "catalog.pub"
        key_file.write_text(public_text(key))
        r = configure(RELEASE_BUILD, "-DLUMVIK_TEST_HOOKS=OFF", "-DLUMVIK_UPDATE_HOST=localhost",
                      f"-DLUMVIK_CATALOG_PUBKEY_FILE={key_file}")
        assert r.returncode == 0, r.stdout[-4000:]
        b = subprocess.run([*NICE, "cmake", "--build", str(RELEASE_BUILD), "--target", "LumvikGRSelfUpdate",
                            "--", "-j", "2"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        assert b.returncode == 0, b.stdout[-4000:]
        yield RELEASE_BUILD / "bin", key


def test_configure_refuses_a_release_without_key_or_host(tmp_path):
    r = configure(tmp_path / "no-key", "-DLUMVIK_TEST_HOOKS=OFF", "-DLUMVIK_UPDATE_HOST=updates.example")
    assert r.returncode != 0 and "LUMVIK_CATALOG_PUBKEY_FILE" in r.stdout
    r = configure(tmp_path / "no-host", "-DLUMVIK_TEST_HOOKS=OFF", f"-DLUMVIK_CATALOG_PUBKEY_FILE={TEST_PUBKEY_FILE}")
    assert r.returncode != 0 and "LUMVIK_UPDATE_HOST" in r.stdout


def test_release_flavour_checks_downloads_and_refuses_the_test_key(release_flavour, cdir, release_host):
    bin_dir, key = release_flavour
    launcher = LauncherFolder(cdir, bin_dir)
    release_host.publish("0.3.0.11", "0.3.0.0")  # signed with the TEST ONLY key
    expect_error(launcher.run("check"), "signature verification failed")
    rel = release_host.publish("0.3.0.11", "0.3.0.0", key=key)
    r = launcher.run("check")
    assert (r.code, r.lines[1:]) == (0, ["RESULT\tAVAILABLE\t0.3.0.11\t0.3.0.0"]), r
    r = launcher.run("download")
    assert (r.code, r.lines[-1]) == (0, "RESULT\tREADY\t0.3.0.11\t0.3.0.0"), r
    for name, data in rel.files.items():
        assert (launcher.cache / "stage" / name).read_bytes() == data
    # the seam is gone: the run deadline cannot be shortened (a download runs under it, and in
    # a build with the seam 1 ms ends it at its first request)
    r = launcher.run("download", env={"LUMVIK_HOOK_RUN_DEADLINE_MS": "1"})
    assert (r.code, r.lines[-1]) == (0, "RESULT\tREADY\t0.3.0.11\t0.3.0.0"), r


def test_release_binaries_hold_no_test_key_and_no_seam(release_flavour):
    bin_dir, _ = release_flavour
    test_key = TEST_PUBKEY_FILE.read_text().strip()
    for name in ("LumvikGRSelfUpdate.exe", "LumvikGRLauncherRecovery.exe"):
        data = (bin_dir / name).read_bytes()
        for needle in (test_key, "LUMVIK_HOOK_"):
            assert needle.encode() not in data and needle.encode("utf-16-le") not in data, (name, needle)
    # while the development build carries both (so the search above can find them)
    dev = (BUILD / "bin" / "LumvikGRSelfUpdate.exe").read_bytes()
    assert test_key.encode() in dev and "LUMVIK_HOOK_".encode("utf-16-le") in dev


def fake_build(folder: Path, host: str, key_file: Path, hooks="OFF", programs=None) -> Path:
    (folder / "bin").mkdir(parents=True)
    (folder / "CMakeCache.txt").write_text(
        f"LUMVIK_TEST_HOOKS:BOOL={hooks}\nLUMVIK_UPDATE_HOST:STRING={host}\n"
        f"LUMVIK_CATALOG_PUBKEY_FILE:FILEPATH={key_file}\n")
    for name, data in (programs or {}).items():
        (folder / "bin" / name).write_bytes(data)
    return folder


def package(build: Path, out: Path) -> subprocess.CompletedProcess:
    return subprocess.run([str(PACKAGE), str(build), str(out)], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def test_packaging_refusals(release_flavour, tmp_path):
    bin_dir, key = release_flavour
    key_file = tmp_path / "publisher.pub"
    key_file.write_text(public_text(key))
    clean = (bin_dir / "LumvikGRSelfUpdate.exe").read_bytes()
    names = ["LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe", "LumvikPckTool.exe",
             "LumvikGRSelfUpdate.exe", "LumvikGRLauncherRecovery.exe"]
    good = {n: clean for n in names}

    r = package(RELEASE_BUILD, tmp_path / "out0")  # the real hooks-off build names "localhost"
    assert r.returncode == 1 and "update host 'localhost'" in r.stdout, r.stdout
    cases = [
        (dict(host="updates.example", key_file=TEST_PUBKEY_FILE, programs=good), "TEST ONLY key"),
        (dict(host="127.0.0.1", key_file=key_file, programs=good), "update host"),
        (dict(host="updates.example", key_file=key_file, hooks="ON", programs=good), "test seams on"),
        (dict(host="updates.example", key_file=key_file,
              programs={**good, "LumvikPckTool.exe": clean + TEST_PUBKEY_FILE.read_bytes()}),
         "LumvikPckTool.exe contains the TEST ONLY key"),
        (dict(host="updates.example", key_file=key_file,
              programs={**good, "LumvikGRLauncher.exe": clean + "LUMVIK_HOOK_X".encode("utf-16-le")}),
         "LumvikGRLauncher.exe contains a test-seam name"),
    ]
    for i, (kw, message) in enumerate(cases):
        r = package(fake_build(tmp_path / f"b{i}", **kw), tmp_path / f"out{i + 1}")
        assert r.returncode == 1 and message in r.stdout, (kw.get("host"), r.stdout)
        assert not (tmp_path / f"out{i + 1}").exists()
    r = package(fake_build(tmp_path / "ok", "updates.example", key_file, programs=good), tmp_path / "release")
    assert r.returncode == 0, r.stdout
    assert sorted(p.name for p in (tmp_path / "release").iterdir()) == sorted(names)
