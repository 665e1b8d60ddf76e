"""The seam check passes on the self-updater's sources and catches a call that bypasses it."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parent.parent
CHECK = HERE / "check_seam.py"


def run(*folders):
    return subprocess.run([sys.executable, str(CHECK), *map(str, folders)], capture_output=True, text=True)


def test_self_updater_sources_use_only_the_seam():
    r = run(TOP / "internal" / "selfupdate", TOP / "cmd" / "selfupdate")
    assert r.returncode == 0, r.stdout


def test_bypassing_calls_are_found(tmp_path):
    (tmp_path / "bad.cpp").write_text(
        "void f() {\n"
        "  DeleteFileW(L\"x\");\n"
        "  HANDLE h = CreateFileW(path, GENERIC_READ,\n      0, nullptr, OPEN_EXISTING, 0, nullptr);\n"
        "  HANDLE w = CreateFileW(path, GENERIC_WRITE, 0, nullptr,\n      CREATE_NEW, 0, nullptr);\n"
        "  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), p, n, &w, nullptr);  // seam-exempt: report line\n"
        "  // MoveFileExW in a comment is no call\n"
        "  std::filesystem::remove(p);\n"
        "}\n", encoding="utf-8")
    (tmp_path / "bad_test.cpp").write_text("void g() { DeleteFileW(L\"y\"); }\n", encoding="utf-8")
    r = run(tmp_path)
    assert r.returncode == 1
    lines = r.stdout.splitlines()
    assert len(lines) == 3, r.stdout
    assert "bad.cpp:2: DeleteFileW" in lines[0]
    assert "bad.cpp:9: std::filesystem::remove" in lines[1]
    assert "bad.cpp:5: CreateFile for writing" in lines[2]
