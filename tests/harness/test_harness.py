"""How the harness judges a test whose program was ended from outside or failed before it said
anything: a GoogleTest entry (run here through ctest itself) passes only when its test ran, and a
run of a program that must speak fails on a silent end. A program armed with the fault line says
why it failed even before main, and each of the suite's programs says on standard error that it
was given no standard output. A start that Wine itself cannot make says why too."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import BIN, BUILD, SilentEnd, run_program, to_windows

ENTRY = r"^harness_probe_test\.Ending\.AsAsked$"
PROBE = BUILD / "tests-bin" / "harness_probe_test.exe"
FAULT_PROBE = BUILD / "tests-bin" / "fault_line_probe.exe"


def ctest_verdict(end: str) -> str:
    # In the suite's own folder of the build, so this ctest keeps its logs apart from the run's.
    proc = subprocess.run(["ctest", "-R", ENTRY, "--output-on-failure", "--no-tests=error"],
                          cwd=BUILD / "tests" / "harness", env=dict(os.environ, LUMVIK_PROBE_END=end),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    out = proc.stdout
    assert "Ending.AsAsked" in out, out
    if "***Skipped" in out:
        return "skipped"
    return "passed" if proc.returncode == 0 else "failed"


@pytest.mark.parametrize("end, verdict", [
    ("", "passed"),
    ("fail", "failed"),
    ("skip", "skipped"),
    ("silent0", "failed"),      # ended from outside with exit 0: no output at all
    ("silent1", "failed"),
    ("exit0", "failed"),        # ended inside the test with exit 0: no "[  PASSED  ]" line
    ("exit3_after", "failed"),  # the line, then a failed exit
])
def test_a_googletest_entry_passes_only_when_its_test_ran(end, verdict):
    assert ctest_verdict(end) == verdict


@pytest.mark.parametrize("end", ["silent0", "silent1"])
def test_a_run_that_ends_without_a_word_fails(end):
    with pytest.raises(SilentEnd, match="nothing on standard output or standard error"):
        run_program(PROBE, [], env=dict(os.environ, LUMVIK_PROBE_END=end))
    assert run_program(PROBE, [], may_be_silent=True, env=dict(os.environ, LUMVIK_PROBE_END=end)).code == int(end[-1])


@pytest.mark.parametrize("how, line, code", [
    ("static-crash", b"fault_line_probe: failed 0xC0000005\n", 9),
    ("other-file-static-crash", b"fault_line_probe: failed 0xC0000005\n", 9),
    ("terminate", b"fault_line_probe: failed 0xE0000001\n", 9),
    ("abort", b"fault_line_probe: failed 0x40000015\n", 9),
    ("clean", b"", 0),
])
def test_a_fault_before_any_output_says_why_on_standard_error(how, line, code):
    r = run_program(FAULT_PROBE, [how])
    assert (r.code, r.stderr) == (code, line), r
    assert r.stdout == (b"clean\n" if how == "clean" else b""), r


@pytest.mark.parametrize("program, args, code, words", [
    ("LumvikGRUpdateWorker.exe", ["--mode", "nope"], 2, "write stdout: "),
    ("LumvikGRSelfUpdate.exe", ["--mode", "version"], 0, "write stdout: "),
    ("LumvikPckTool.exe", [], 1, "cannot set standard output to binary mode"),
    ("LumvikGRLauncher.exe", ["--print-version"], 1, "write stdout: "),
])
def test_a_program_started_without_standard_output_says_so_on_standard_error(program, args, code, words):
    r = run_program(FAULT_PROBE, ["no-stdout", to_windows(BIN / program), *args])
    name = program.removesuffix(".exe")
    assert r.code == code and re.fullmatch(rf"{name}: {words}[^\n]*\n", r.stderr.decode()), r


# Takes the page where Wine maps the shared user data, as a randomised address-space layout
# sometimes did before wine-run fixed the layout.
SQUAT_C = """
#include <sys/mman.h>
__attribute__((constructor)) static void squat(void) {
  mmap((void*)0x7ffe0000, 0x1000, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
}
"""


def test_a_start_that_wine_cannot_make_says_why(tmp_path):
    cc = shutil.which("cc") or pytest.fail("no C compiler for the host")
    (tmp_path / "squat.c").write_text(SQUAT_C)
    squat = tmp_path / "squat.so"
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(squat), str(tmp_path / "squat.c")], check=True)
    env = {k: v for k, v in os.environ.items() if k != "WINEDEBUG"}  # wine-run's own setting
    assert run_program(FAULT_PROBE, ["clean"], env=env).code == 0  # the session runs before the squat
    r = run_program(FAULT_PROBE, ["clean"], env={**env, "LD_PRELOAD": str(squat)})
    assert r.code == 1 and b"failed to map the shared user data" in r.stderr and not r.stdout, r
