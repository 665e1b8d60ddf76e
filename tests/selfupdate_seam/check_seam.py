#!/usr/bin/env python3
"""The self-updater changes the file system only through its primitives layer.

Every mutating system call (folder create, file create for writing, write, flush, move, delete,
folder remove, and the library calls that do the same) must sit in internal/selfupdate/fault_seam.cpp,
where a test build counts it as one step of the crash tests. A call elsewhere would be a step
those tests never stop at. A call that changes no file (the null device, the standard output)
carries the word "seam-exempt" on its line.

Usage: check_seam.py <source folder> ...   (exit 1 and one line per finding when any is found)
"""
import pathlib
import re
import sys

ALLOWED = {"fault_seam.cpp"}
TEST_HELPERS = {"probe.cpp", "test_support.cpp", "test_support.h"}
MUTATING = re.compile(
    r"\b(CreateDirectory(Ex)?[AW]?|WriteFile(Ex|Gather)?|FlushFileBuffers|MoveFile(Ex|WithProgress)?[AW]?|"
    r"DeleteFile[AW]?|RemoveDirectory[AW]?|CopyFile(Ex|2)?[AW]?|ReplaceFile[AW]?|SetEndOfFile|"
    r"SetFileInformationByHandle|CreateHardLink[AW]?|_wfopen|fopen|_wrename|_wremove|_wmkdir|"
    r"ofstream|fstream|std::filesystem::(remove|rename|create_director|copy))\b")
CREATE_FILE = re.compile(r"\bCreateFile[AW2]?\s*\(")
WRITE_INTENT = re.compile(r"GENERIC_WRITE|GENERIC_ALL|FILE_APPEND_DATA|FILE_WRITE_DATA|(?<!SHARE_)DELETE\b|"
                          r"CREATE_ALWAYS|CREATE_NEW|OPEN_ALWAYS|TRUNCATE_EXISTING")


def call_text(text, start):
    """The text of a call from its name to its closing parenthesis."""
    depth, i = 0, text.index("(", start)
    while i < len(text):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return text[start:i + 1]
        i += 1
    return text[start:]


def strip_comments(line):
    return line.split("//", 1)[0]


def findings(folder):
    for path in sorted(pathlib.Path(folder).glob("*.cpp")) + sorted(pathlib.Path(folder).glob("*.h")):
        if path.name in ALLOWED | TEST_HELPERS or path.name.endswith("_test.cpp"):
            continue
        text = path.read_text(encoding="utf-8")
        lines = text.split("\n")
        for n, line in enumerate(lines, 1):
            if "seam-exempt" in line:
                continue
            m = MUTATING.search(strip_comments(line))
            if m:
                yield f"{path}:{n}: {m.group(0)} outside the primitives layer's seam"
        for m in CREATE_FILE.finditer(text):
            call = call_text(text, m.start())
            n = text.count("\n", 0, m.start()) + 1
            span = "\n".join(lines[n - 1:n - 1 + call.count("\n") + 1])
            if WRITE_INTENT.search(call) and "seam-exempt" not in span:
                yield f"{path}:{n}: CreateFile for writing outside the primitives layer's seam"


def main(folders):
    found = [f for folder in folders for f in findings(folder)]
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
