"""Runs of the real package tool and of its test helper (pckforge: pairs forged byte for byte,
index dumps), with the tool's output taken apart: progress lines, the closing JSON line and the
error line."""
import json
import subprocess
from pathlib import Path

from conftest import BIN, BUILD, Run, run_program, to_windows, wine_command

TOOL = BIN / "LumvikPckTool.exe"
FORGE = BUILD / "tests-bin" / "pckforge.exe"
CRASH_PROBE = BUILD / "tests-bin" / "pcktool_crash_probe.exe"
SPLIT = 0x7FFFFF00
ALGORITHM = 1  # the development algorithm number the build uses


def tool(*args, timeout=300) -> Run:
    assert TOOL.exists(), f"{TOOL} is not built"
    return run_program(TOOL, [str(a) for a in args], timeout=timeout)


def start_tool(*args) -> subprocess.Popen:
    """The tool running in the background, its output on pipes (for kills and races)."""
    return subprocess.Popen(wine_command(TOOL, [str(a) for a in args]), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def error_line(run: Run) -> str:
    text = run.stderr.decode("utf-8")
    assert text.endswith("\n") and text.count("\n") == 1, run
    return text[:-1]


def result(run: Run) -> dict:
    """The closing JSON line of a successful run (checked to be compact and LF-only)."""
    assert run.code == 0, run
    assert run.stderr == b"", run
    assert b"\r" not in run.stdout, run
    last = run.lines[-1]
    value = json.loads(last)
    assert json.dumps(value, separators=(",", ":")) == last, last
    return value


def progress(run: Run) -> list:
    return [(f[1], int(f[2]), int(f[3])) for f in run.fields if f[0] == "PCKPROGRESS"]


def apply(pack, source, *extra, prefix="gfx") -> Run:
    return tool("--progress", "--mode", "apply", "--pack", to_windows(pack), "--prefix", prefix,
                "--source", to_windows(source), *extra)


def verify(pack, source, prefix="gfx") -> Run:
    return tool("--mode", "verify", "--pack", to_windows(pack), "--prefix", prefix,
                "--source", to_windows(source))


def extract(pack, entry, output, prefix="gfx") -> Run:
    return tool("--mode", "extract", "--pack", to_windows(pack), "--prefix", prefix,
                "--entry", entry, "--output", to_windows(output))


def write_tree(folder: Path, files: dict) -> Path:
    """files: relative path (with /) -> bytes."""
    for rel, data in files.items():
        path = folder / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return folder


def forge(pck: Path, entries: list, **recipe) -> dict:
    """A pair forged byte for byte. entries: dicts with name (or name_hex) and one of text, hex,
    noise (+seed), prose; optional compress, raw, entryLength, compressedLength. recipe: sizeHeader,
    gap (sparse bytes before the entries), writePkxWhenEmpty."""
    pck.parent.mkdir(parents=True, exist_ok=True)
    recipe_file = pck.parent / (pck.name + ".recipe.json")
    recipe_file.write_text(json.dumps({"entries": entries, **recipe}))
    r = run_program(FORGE, ["forge", to_windows(pck), to_windows(recipe_file)], timeout=300)
    recipe_file.unlink()
    assert r.code == 0, r
    return json.loads(r.lines[-1])


def dump(pck: Path) -> dict:
    """The index as the read-write package sees it: count, hasSizeHeader, dataEnd, indexBytes and
    per row name_hex, offset, entryLength, compressedLength, reachable, storedSha256."""
    r = run_program(FORGE, ["dump", to_windows(pck)], timeout=300)
    assert r.code == 0, r
    return json.loads(r.lines[-1])


def names(d: dict) -> list:
    return [bytes.fromhex(e["name_hex"]).decode("gbk") for e in d["entries"]]


def assert_progress(lines: list, phases: list):
    """The printed lines are the full sequence less throttled lines: every line with done 0 or
    done = total is there, in order. phases: (phase, dones, total)."""
    full = [(p, d, t) for p, dones, t in phases for d in dones]
    i = 0
    for want in full:
        if i < len(lines) and lines[i] == want:
            i += 1
        else:
            assert want[1] not in (0, want[2]), (want, lines, full)
    assert i == len(lines), (lines[i:], lines, full)


def short_name(path: Path) -> str:
    """The 8.3 form of an existing path, as Windows (here Wine) makes it."""
    r = run_program(FORGE, ["shortname", to_windows(path)], timeout=60)
    assert r.code == 0, r
    return r.lines[-1].rstrip("\r")
