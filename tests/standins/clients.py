"""Client installations for the inspect and update suites: the MinGW-built stand-in clients copied into a
test root, Linux-side directory links (the only links Wine shows), generated broken
executables, and sleeper processes that play a running client or a second lock holder."""
import shutil
import subprocess
from pathlib import Path

from conftest import BUILD, wine_command
from standins import make_pe

FIXTURES = BUILD / "fixtures" / "client"
SLEEPER = FIXTURES / "x64" / "sleeper.exe"

EXECUTABLE = {"x64": "ZOR_x64.exe", "x86": "ZOR.exe"}
LANGUAGES = ("pt", "en", "es")


def make_client(root: Path, arch="x64", languages=None):
    """A complete client of one architecture: executable and private DLL in update, the game
    data (one realm.data, or one copy per given language) and the resources folder."""
    update = root / "update"
    update.mkdir(parents=True, exist_ok=True)
    shutil.copy(FIXTURES / arch / EXECUTABLE[arch], update / EXECUTABLE[arch])
    shutil.copy(FIXTURES / arch / "lumvikcore.dll", update / "lumvikcore.dll")
    if languages is None:
        (root / "data").mkdir(exist_ok=True)
        (root / "data" / "realm.data").write_bytes(b"realm")
    for lang in languages or ():
        (root / "data" / lang).mkdir(parents=True, exist_ok=True)
        (root / "data" / lang / "realm.data").write_bytes(lang.encode())
    (root / "resources").mkdir(exist_ok=True)
    (root / "resources" / "ui.pck").write_bytes(b"pck")
    return root


def link_folder(link: Path, target: Path):
    """A Unix directory symlink inside drive_c: Wine shows it as a reparse folder."""
    link.symlink_to(target, target_is_directory=True)


def broken_executable(path: Path, case: str):
    path.write_bytes(make_pe.CASES[case][0]())


class Sleeper:
    """A running copy of the sleeper program under the given path (and name)."""

    def __init__(self, exe: Path, hold: str = None):
        if exe != SLEEPER:
            exe.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(SLEEPER, exe)
        args = [hold] if hold else []
        self.proc = subprocess.Popen(wine_command(exe, args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        assert line == b"ready\n", (line, self.proc.poll())

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
