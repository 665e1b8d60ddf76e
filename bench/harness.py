"""What the benchmark drivers share: the build's programs and Wine prefix (scripts/bench sets the
environment), the stand-ins of the end-to-end suites, and paths as the programs see them."""
import os
import shutil
import sys
from pathlib import Path, PureWindowsPath

BUILD = Path(os.environ["LUMVIK_BUILD"])
PREFIX = Path(os.environ["WINEPREFIX"])
WINE_RUN = os.environ["LUMVIK_WINE_RUN"]
TOP = Path(__file__).resolve().parents[1]
MIB = 1024 * 1024

sys.path.insert(0, str(TOP / "tests"))
from standins.release_builder import write_catalog  # noqa: E402


def win(path: Path) -> str:
    """The C:\\ form of a path below the prefix's drive_c."""
    return str(PureWindowsPath("C:\\", *Path(path).relative_to(PREFIX / "drive_c").parts))


def catalog(host, release):
    """Publishes release (version, manifest path, manifest SHA-256) as the host's latest."""
    version, manifest, sha = release
    write_catalog(host.root, version=version, manifest=manifest, sha256=sha)


def scratch_launcher(folder: Path):
    """(program, arguments): the launcher alone in a scratch folder below the prefix, with a scratch
    configuration, so no person's settings are touched; with no worker or self-updater beside it,
    no check reaches an update host."""
    shutil.copy2(BUILD / "bin" / "LumvikGRLauncher.exe", folder)
    return folder / "LumvikGRLauncher.exe", ["--config", win(folder / "cfg" / "lumvik-launcher.ini")]
