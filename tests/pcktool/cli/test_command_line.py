"""The package tool's command line through the real program: usage, one table of refusals
(message on standard error and exit code), and the entry checks on the pair."""
import pytest

from conftest import to_windows
from standins.pcktool import ALGORITHM, CRASH_PROBE, SPLIT, error_line, tool
from conftest import run_program

USAGE = (
    f"LumvikPckTool (Morvessa algorithm {ALGORITHM}, x64)\n"
    "  --mode apply|verify --pack ABS.pck --prefix gfx --source ABS_DIR [--create|--compact]\n"
    "  --mode extract --pack ABS.pck --prefix gfx --entry relative/path --output ABS_FILE\n"
    "--create is apply-only and refuses an existing PCK/PKX. Apply preserves unlisted entries.\n"
    "--compact forces a verified local rebuild; apply compacts automatically near the 4 GiB limit.\n"
    "Apply mutates a staged PCK/PKX pair: the caller must commit or discard the pair atomically.\n"
    "Entry names use CP936; maximum entry size is 512 MiB.\n")

PACK = "C:\\lumvik-absent\\gfx.pck"
APPLY = ["--mode", "apply", "--pack", PACK, "--prefix", "gfx", "--source", "C:\\src"]
EXTRACT = ["--mode", "extract", "--pack", PACK, "--prefix", "gfx"]
MISSING = "Missing value or repeated argument: "
ABSOLUTE = "Expected an absolute local Windows path: "
ROOT = "A drive root is not an operation target"
EXT = "--pack must name a .pck file (the .pkx companion is automatic)"
SEGMENT = "Unsafe entry/prefix segment: "
# A command line that gets past every check reaches the pair: its folder does not exist.
PASSES = "Cannot inspect path: C:\\lumvik-absent"


def with_pack(pack):
    return ["--mode", "verify", "--pack", pack, "--prefix", "gfx", "--source", "C:\\src"]


def with_prefix(prefix):
    return ["--mode", "verify", "--pack", PACK, "--prefix", prefix, "--source", "C:\\src"]


CASES = [
    # help forms and unknown arguments
    (["--help", "--progress"], "Unknown argument: --help"),
    (["-h", "-h"], "Unknown argument: -h"),
    (["--Mode", "apply"], "Unknown argument: --Mode"),
    (["--mode=apply"], "Unknown argument: --mode=apply"),
    (["-mode", "apply"], "Unknown argument: -mode"),
    # missing values and repeats
    (["--mode", "apply", "--pack"], MISSING + "--pack"),
    (["--pack", PACK, "--pack", PACK], MISSING + "--pack"),
    (["--prefix", "", "--prefix", "gfx"], MISSING + "--prefix"),
    (["--create", "--create"], "Repeated --create"),
    (["--compact", "--progress", "--compact"], "Repeated --compact"),
    (["--progress", "--progress", *APPLY], PASSES),
    (["--mode", "--pack"], ABSOLUTE),  # a value is taken whatever it looks like
    # the pack path
    ([], None),
    (with_pack(""), ABSOLUTE),
    (with_pack("gfx.pck"), ABSOLUTE + "gfx.pck"),
    (with_pack("C:gfx.pck"), ABSOLUTE + "C:gfx.pck"),
    (with_pack("\\\\server\\share\\gfx.pck"), ABSOLUTE + "\\\\server\\share\\gfx.pck"),
    (with_pack("\\\\?\\C:\\x\\gfx.pck"), ABSOLUTE + "\\\\?\\C:\\x\\gfx.pck"),
    (with_pack("\\gfx.pck"), ABSOLUTE + "\\gfx.pck"),
    (with_pack("1:\\gfx.pck"), ABSOLUTE + "1:\\gfx.pck"),
    (with_pack("C:\\x\\gfx.pck:stream"), ABSOLUTE + "C:\\x\\gfx.pck:stream"),
    (with_pack("C:\\x.\\gfx.pck"), ABSOLUTE + "C:\\x.\\gfx.pck"),
    (with_pack("C:\\nul\\gfx.pck"), ABSOLUTE + "C:\\nul\\gfx.pck"),
    (with_pack("C:\\"), ROOT),
    (with_pack("C:/"), ROOT),
    (with_pack("C:\\x\\.."), ROOT),
    (with_pack("C:\\x\\gfx.pkx"), EXT),
    (with_pack("C:\\x\\.pck"), EXT),
    (with_pack("C:\\x\\gfx"), EXT),
    (with_pack("C:\\lumvik-absent\\GFX.PCK"), PASSES),
    (with_pack("c:/lumvik-absent/./sub/../gfx.pck"), "Cannot inspect path: c:\\lumvik-absent"),
    # the prefix
    (with_prefix(""), "Empty or absolute entry/prefix path"),
    (with_prefix("/gfx"), "Empty or absolute entry/prefix path"),
    (with_prefix("gfx\\"), "Empty or absolute entry/prefix path"),
    (with_prefix("g:fx"), "Unsafe entry/prefix path: g:fx"),
    (with_prefix("g*"), "Unsafe entry/prefix path: g*"),
    (with_prefix("gfx\ttab"), "Unsafe entry/prefix path: gfx\ttab"),
    (with_prefix("a//b"), SEGMENT + "a//b"),
    (with_prefix("a/com1/b"), SEGMENT + "a/com1/b"),
    (with_prefix("LPT9.txt"), SEGMENT + "LPT9.txt"),
    (with_prefix("nul"), SEGMENT + "nul"),
    (with_prefix("Aux.dds"), SEGMENT + "Aux.dds"),
    (with_prefix("a/../b"), SEGMENT + "a/../b"),
    (with_prefix("./a"), SEGMENT + "./a"),
    (with_prefix("a."), SEGMENT + "a."),
    (with_prefix("a "), SEGMENT + "a "),
    (with_prefix("com0/gfx"), SEGMENT + "com0/gfx"),
    (with_prefix("console/lpt/com10/gfx"), PASSES),
    # modes and their combinations
    (["--pack", PACK, "--prefix", "gfx"], "--mode must be apply, verify or extract"),
    (["--mode", "Apply", "--pack", PACK, "--prefix", "gfx"], "--mode must be apply, verify or extract"),
    (EXTRACT + ["--entry", "a.txt"],
     "extract requires --entry RELATIVE --output ABSOLUTE and does not accept --source/--create/--compact"),
    (EXTRACT + ["--entry", "a.txt", "--output", "C:\\o", "--source", "C:\\s"],
     "extract requires --entry RELATIVE --output ABSOLUTE and does not accept --source/--create/--compact"),
    (EXTRACT + ["--entry", "a.txt", "--output", "C:\\o", "--create"],
     "extract requires --entry RELATIVE --output ABSOLUTE and does not accept --source/--create/--compact"),
    (["--mode", "apply", "--pack", PACK, "--prefix", "gfx"],
     "apply/verify require --source and do not accept --entry/--output"),
    (APPLY + ["--entry", "a.txt"], "apply/verify require --source and do not accept --entry/--output"),
    (with_pack(PACK) + ["--create"], "--create is valid only with apply"),
    (with_pack(PACK) + ["--compact"], "--compact is apply-only on an existing staged package"),
    (APPLY + ["--create", "--compact"], "--compact is apply-only on an existing staged package"),
    (APPLY + ["--compact"], PASSES),
]


@pytest.mark.parametrize("args,message", CASES, ids=[f"{i}" for i in range(len(CASES))])
def test_command_line(args, message):
    r = tool(*args)
    if message is None:
        assert (r.code, r.stdout.decode(), r.stderr) == (0, USAGE, b"")
        return
    assert r.code == 1, r
    assert r.stdout == b"", r
    line = error_line(r)
    if message == ABSOLUTE:
        assert line.startswith("LumvikPckTool: " + ABSOLUTE), r
    else:
        assert line == "LumvikPckTool: " + message, r


@pytest.mark.parametrize("args", [["--help"], ["-h"]])
def test_help_forms_print_the_usage(args):
    r = tool(*args)
    assert (r.code, r.stdout.decode(), r.stderr) == (0, USAGE, b"")


def test_native_crash_ends_with_exit_2_and_the_error_line():
    for how in ("access-violation", "terminate"):
        r = run_program(CRASH_PROBE, [how], timeout=60)
        assert r.code == 2, (how, r)
        assert r.stderr == b"LumvikPckTool: unexpected native failure\n", (how, r)


def test_pair_checks_before_the_library(cdir):
    """The pair's size rules and kinds, checked before the package library opens anything."""
    src = cdir / "src"
    src.mkdir()
    (src / "a.txt").write_bytes(b"a")
    pack = cdir / "p" / "gfx.pck"
    pkx = cdir / "p" / "gfx.pkx"
    base = ["--mode", "verify", "--pack", to_windows(pack), "--prefix", "gfx", "--source", to_windows(src)]

    def refused(message):
        r = tool(*base)
        assert (r.code, error_line(r)) == (1, "LumvikPckTool: " + message), r

    refused("Cannot inspect path: " + to_windows(pack.parent))
    pack.parent.mkdir()
    refused("Cannot inspect path: " + to_windows(pack))
    pack.mkdir()
    refused("Package is not a regular file")
    pack.rmdir()
    pack.write_bytes(b"\0" * 279)
    refused("Package is too small to contain an Morvessa index")
    pack.write_bytes(b"\0" * 280)  # big enough: the library now finds no package in it
    refused(f"Cannot open package with algorithm {ALGORITHM}")
    with open(pack, "wb") as f:
        f.truncate(SPLIT)
    refused("Split package is missing its PKX companion")
    with open(pack, "wb") as f:
        f.truncate(SPLIT + 1)
    refused("PCK primary exceeds the supported split boundary")
    with open(pack, "wb") as f:
        f.truncate(SPLIT)
    pkx.mkdir()
    refused("PKX companion is not a regular file")
    pkx.rmdir()
    with open(pkx, "wb") as f:
        f.truncate(SPLIT + 1)
    refused("PKX companion exceeds the supported physical file limit")
    pkx.unlink()
    pack.unlink()
    # a link on the way to the pack
    real = cdir / "real"
    real.mkdir()
    (cdir / "link").symlink_to(real, target_is_directory=True)
    r = tool("--mode", "verify", "--pack", to_windows(cdir / "link" / "gfx.pck"), "--prefix", "gfx",
             "--source", to_windows(src))
    assert error_line(r) == "LumvikPckTool: Reparse points and symlinks are not allowed: " + to_windows(
        cdir / "link"), r
