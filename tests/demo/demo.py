#!/usr/bin/env python3
"""The demo: publishes a small release of the game client on a stand-in update host on
127.0.0.1 and runs the real worker against it the way the launcher starts it, showing its
report lines as a player's launcher would receive them."""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from conftest import WORKER, wine_command  # noqa: E402
from standins.publisher import PublisherHost, free_port  # noqa: E402
from standins.release_builder import Release  # noqa: E402

MIB = 1024 * 1024


def show(title, args):
    print(f"\n== {title}")
    print("   LumvikGRUpdateWorker.exe " + " ".join(args))
    proc = subprocess.run(wine_command(WORKER, args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        kind, _, rest = line.partition("\t")
        print(f"   {kind:<8} {rest.replace(chr(9), ' | ')}")
    print(f"   exit code {proc.returncode}")
    return proc.returncode


def demo_release(version="1.0.0.0"):
    rel = Release(version=version, architecture="x64")
    rel.set_file("update/ZOR_x64.exe", b"MZ" + bytes(4094))
    rel.set_file("data/realm.data", os.urandom(5 * MIB + 12345))  # two blocks
    rel.set_file("resources/models/hero.dat", os.urandom(200_000))
    rel.set_file("resources/textures/sky.dds", b"")
    return rel


def main():
    with tempfile.TemporaryDirectory(prefix="lumvik-demo-") as tmp:
        host = PublisherHost(Path(tmp) / "publication").start()
        try:
            pub = demo_release().publish(host.root)
            print(f"Demo publication {pub.version} served at {host.url('/')}")
            show("The launcher checks for a release (catalog over HTTPS)",
                 ["-mode", "check", "-architecture", "x64", "-catalog", host.url("/latest.json")])
            show("The same check naming the manifest and its pin",
                 ["-mode", "check", "-architecture", "x64",
                  "-manifest", host.url("/" + pub.manifest), "-sha256", pub.sha256])
            host.fault("/" + pub.manifest, flip=10)
            show("A manifest altered on the way is refused by its pin",
                 ["-mode", "check", "-architecture", "x64", "-catalog", host.url("/latest.json")])
            host.clear()
        finally:
            host.stop()
    show("An update host that does not answer",
         ["-mode", "check", "-architecture", "x64",
          "-catalog", f"http://127.0.0.1:{free_port()}/latest.json"])
    show("A command line the worker refuses",
         ["-mode", "update", "-root", "C:\\", "-architecture", "x64",
          "-catalog", "https://updates.example/latest.json"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
