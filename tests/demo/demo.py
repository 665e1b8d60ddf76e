#!/usr/bin/env python3
"""The demo: publishes a small release of the game client on a stand-in update host on
127.0.0.1 and runs the real worker against it the way the launcher starts it: a check, an
installation with the progress bar a launcher draws from the PROGRESS lines, an update to a
changed release (only the changed block is fetched, as the host's request log shows), a verify
of the result, a release that edits a game package through the package tool, and two refusals.
Then the launcher itself, on the display (or a private Xvfb when there is none): a player's
installation of the demo client through the launcher window, with screenshots of the home page,
the run in progress and the end of the run; last, the launcher updating itself from 0.3.0.10 to
0.3.0.11 (the second build of its version unit) from the release host on port 443, with
screenshots of the update dialog, the restart dialog and the restarted launcher."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path, PureWindowsPath

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from conftest import BIN, BUILD, DRIVE_C, WORKER, to_windows, wine_command  # noqa: E402
from standins.pcktool import apply, result, write_tree  # noqa: E402
from standins.publisher import PublisherHost, free_port  # noqa: E402
from standins.release_builder import BLOCK, Release  # noqa: E402

MIB = 1024 * 1024
FIXTURES = BUILD / "fixtures" / "client" / "x64"
LAUNCHER = BIN / "LumvikGRLauncher.exe"
DRIVER = BUILD / "tests-bin" / "launcher_demo_driver.exe"
TTY = sys.stdout.isatty()


def bar(done, total, width=32):
    filled = width * done // total if total > 0 else 0
    return "[" + "#" * filled + "." * (width - filled) + "]"


def show_line(kind, rest):
    print(f"   {kind:<8} {rest.replace(chr(9), ' | ')}")


def run(title, args, live=False):
    """Runs the worker; with live, PROGRESS lines become one progress bar (redrawn in place on a
    terminal, one line per phase otherwise) and the other lines are shown as they come."""
    print(f"\n== {title}")
    print("   LumvikGRUpdateWorker.exe " + " ".join(args))
    proc = subprocess.Popen(wine_command(WORKER, args), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    phase = None
    drawn = False
    for raw in proc.stdout:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        kind, _, rest = line.partition("\t")
        if not live or kind != "PROGRESS":
            if drawn:
                print()
                drawn = False
            show_line(kind, rest)
            continue
        f = line.split("\t")
        name, item, overall, total = f[1], f[4], int(f[8]), int(f[9])
        if total == 0:  # records before the engine carry no overall value
            if drawn:
                print()
                drawn = False
            print(f"   {name:<11} {item}")
            continue
        text = f"   {bar(overall, total)} {overall * 100 / total:5.1f} %  {name:<11} {item[:70]}"
        if TTY:
            print("\r" + text.ljust(130), end="", flush=True)
            drawn = True
        elif name != phase and name != "transfer":
            print(text)
        if name != "transfer":
            phase = name
    proc.wait()
    if drawn:
        print()
    print(f"   exit code {proc.returncode}")
    return proc.returncode


def demo_release(version="1.0.0.0"):
    rel = Release(version=version, architecture="x64")
    rel.set_file("update/ZOR_x64.exe", FIXTURES / "ZOR_x64.exe")
    rel.set_file("update/lumvikcore.dll", FIXTURES / "lumvikcore.dll")
    rel.set_file("data/realm.data", os.urandom(5 * MIB + 12345))  # two blocks
    rel.set_file("resources/models/hero.dat", os.urandom(200_000))
    rel.set_file("resources/textures/sky.dds", b"")
    return rel


def base_package(folder: Path) -> Path:
    """A game package as the publisher ships it, made by the package tool itself."""
    src = write_tree(folder / "gfx-src", {
        "ui/title.dds": os.urandom(300_000),
        "ui/font.dat": b"glyphs " * 4000,
        "maps/hollow.map": os.urandom(900_000),
    })
    pack = folder / "gfx.pck"
    result(apply(pack, src, "--create", prefix="gfx"))
    return pack


def fetched_blocks(host):
    return [(r.path.rsplit("/", 1)[-1], r.body_bytes) for r in host.requests()
            if r.path.startswith("/chunks/")]


def show_fetched(host):
    blocks = fetched_blocks(host)
    if not blocks:
        print("   the host served no block")
        return
    print(f"   the host served {len(blocks)} block(s), {sum(n for _, n in blocks)} bytes:")
    for sha, n in blocks:
        print(f"     chunks/{sha[:16]}…  {n} bytes")


def main():
    root = DRIVE_C / "lumvik-demo" / f"Gloam Reaches {uuid.uuid4().hex[:6]}"
    with tempfile.TemporaryDirectory(prefix="lumvik-demo-") as tmp:
        host = PublisherHost(Path(tmp) / "publication").start()
        try:
            rel = demo_release()
            pub = rel.publish(host.root)
            catalog = host.url("/latest.json")

            def fetching_run(title, mode):
                """A run against the demo publication, then the blocks the host served for it."""
                host.clear_log()
                run(title, ["-mode", mode, "-root", to_windows(root), "-catalog", catalog,
                            "-architecture", "x64"], live=True)
                show_fetched(host)

            print(f"Demo publication {pub.version} served at {host.url('/')}")
            run("The launcher checks for a release (catalog over HTTPS)",
                ["-mode", "check", "-root", to_windows(root), "-architecture", "x64", "-catalog", catalog])

            fetching_run(f"Installation into {to_windows(root)}", "update")

            rel.change_block("data/realm.data", 1)
            rel.bump_version()
            rel.publish(host.root)
            fetching_run(f"Release {rel.version} changes one byte in the second block of data/realm.data: "
                         "the update", "update")

            fetching_run("A verify of the updated installation", "verify")
            run("The launcher checks again",
                ["-mode", "check", "-root", to_windows(root), "-architecture", "x64", "-catalog", catalog])

            rel.set_file("resources/gfx.pck", base_package(Path(tmp)))
            overlay = rel.add_pack("gfx", {"ui/title.dds": os.urandom(300_000),
                                           "ui/banner.dds": os.urandom(120_000)})
            rel.bump_version()
            rel.publish(host.root)
            fetching_run(f"Release {rel.version} ships the package resources/gfx.pck with an overlay of two "
                         "entries: the package tool applies and verifies them", "update")

            overlay.entries["ui/banner.dds"] = os.urandom(120_000)
            rel.bump_version()
            rel.publish(host.root)
            fetching_run(f"Release {rel.version} changes one overlay entry: only its block is fetched",
                         "update")

            host.fault("/" + pub.manifest, flip=10)
            run("A manifest altered on the way is refused by its pin",
                ["-mode", "check", "-architecture", "x64",
                 "-manifest", host.url("/" + pub.manifest), "-sha256", pub.sha256])
        finally:
            host.stop()
            shutil.rmtree(root, ignore_errors=True)
    run("An update host that does not answer",
        ["-mode", "check", "-architecture", "x64",
         "-catalog", f"http://127.0.0.1:{free_port()}/latest.json"])
    run("A command line the worker refuses",
        ["-mode", "update", "-root", "C:\\", "-architecture", "x64",
         "-catalog", "https://updates.example/latest.json"])
    installed = launcher_demo()
    updated = launcher_self_update_demo()
    return installed or updated


def window_part(title, suffix):
    """The heading of a part of the demo that shows the launcher window: (stamp, screenshot
    folder), or None when there is no display."""
    print(f"\n== {title}")
    if not os.environ.get("DISPLAY"):
        print("   no display for the launcher window (scripts/demo starts a private X server)")
        return None
    stamp = uuid.uuid4().hex[:6]
    shots = BUILD / "demo-screenshots" / (stamp + suffix)
    shots.mkdir(parents=True)
    return stamp, shots


def drive(args, shots) -> str:
    """Runs the demo's driver of the launcher window; prints its screenshots, returns its result."""
    driver = subprocess.run(wine_command(DRIVER, args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=600)
    outcome = "no result"
    for line in driver.stdout.decode("utf-8", "replace").splitlines():
        kind, _, rest = line.strip().partition(" ")
        if kind == "shot":
            print(f"   screenshot {shots / PureWindowsPath(rest).name}")
        elif kind == "result":
            outcome = rest
    return outcome


def launcher_demo():
    """The player's path through the launcher window: play without a client asks for a folder,
    the launcher installs the demo client there through the worker and then shows it."""
    shown = window_part("The launcher: a player installs the demo client", "")
    if shown is None:
        return 1
    stamp, shots = shown
    root = DRIVE_C / "lumvik-demo" / f"Launcher install {stamp}"
    with tempfile.TemporaryDirectory(prefix="lumvik-demo-launcher-", dir=DRIVE_C) as tmp:
        host = PublisherHost(Path(tmp) / "publication").start()
        launcher = None
        try:
            rel = demo_release()
            pub = rel.publish(host.root)
            # A slow first block, so that the run in progress can be seen.
            first = hashlib.sha256(rel.file_bytes("data/realm.data")[:BLOCK]).hexdigest()
            host.fault("/chunks/" + first, throttle=(128 * 1024, 0.1))
            config = Path(tmp) / "lumvik-launcher.ini"
            config.write_bytes(("[Launcher]\r\nArchitecture=x64\r\n[Update]\r\n"
                                f"CatalogUrl={host.url('/latest.json')}\r\n").encode("ascii"))
            print(f"   demo publication {pub.version} at {host.url('/')}; installing into {to_windows(root)}")
            launcher = subprocess.Popen(wine_command(LAUNCHER, ["--config", to_windows(config)]),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            outcome = drive([to_windows(shots), to_windows(root)], shots)
            installed = (root / ".lumvik-update" / "installed-version").exists()
            print(f"   {outcome}; the client {'is' if installed else 'is not'} installed")
            launcher.wait(timeout=60)
            return 0 if outcome == "ok" and installed else 1
        finally:
            if launcher and launcher.poll() is None:
                launcher.kill()
            host.stop()
            shutil.rmtree(root, ignore_errors=True)


def launcher_self_update_demo():
    """V0 in a launcher folder of its own with the recovery program finds V1 on the launcher-release
    host, downloads it on the player's "yes" and restarts into it on the second."""
    from launcher_update.launcher_update import V1, Install, program_files
    from standins.launcher_release import LauncherReleaseHost, port_443_held
    shown = window_part("The launcher updates itself from 0.3.0.10 to 0.3.0.11", "-self-update")
    if shown is None:
        return 1
    stamp, shots = shown
    install = Install(DRIVE_C / "lumvik-demo" / f"Launcher folder {stamp}")
    # The release host's port is one for the whole machine: hold the shared lock while it listens.
    with port_443_held(), tempfile.TemporaryDirectory(prefix="lumvik-demo-") as tmp:
        host = LauncherReleaseHost(Path(tmp) / "launcher-release").start()
        launcher = None
        try:
            rel = host.publish(V1, "0.3.0.1", files=program_files(V1))
            print(f"   launcher release {rel.version} at https://localhost/lumvikupdates/launcher/; "
                  f"launcher 0.3.0.10 in {to_windows(install.root)}")
            launcher = install.start("1")
            outcome = drive(["--self-update", to_windows(shots)], shots)
            now = install.programs()["LumvikGRLauncher.exe"] == rel.files["LumvikGRLauncher.exe"]
            print(f"   {outcome}; the launcher folder {'holds' if now else 'does not hold'} release {rel.version}")
            return 0 if outcome == "ok" and now else 1
        finally:
            if launcher and launcher.poll() is None:
                launcher.kill()
            host.stop()
            install.cleanup()


if __name__ == "__main__":
    sys.exit(main())
