#!/usr/bin/env python3
"""The demo: runs the real worker the way the launcher starts it and shows its report lines."""
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from conftest import WORKER, wine_command  # noqa: E402


def show(title, args):
    print(f"\n== {title}")
    print("   LumvikGRUpdateWorker.exe " + " ".join(args))
    proc = subprocess.run(wine_command(WORKER, args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        kind, _, rest = line.partition("\t")
        print(f"   {kind:<8} {rest.replace(chr(9), ' | ')}")
    print(f"   exit code {proc.returncode}")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    port = closed_port()
    show("A check against an update host that does not answer",
         ["-mode", "check", "-architecture", "x64", "-catalog", f"http://127.0.0.1:{port}/latest.json"])
    show("A command line the worker refuses",
         ["-mode", "update", "-root", "C:\\", "-architecture", "x64",
          "-catalog", "https://updates.example/latest.json"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
