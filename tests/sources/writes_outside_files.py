#!/usr/bin/env python3
"""Lists every call outside platform/files.cpp that creates, renames or
replaces a file (opens for reading are fine).  Every file the programs write
goes through the platform layer's one function for it, so the list must be
empty."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS = ["platform", "toolkit", "pdf", "app"]
DOOR = (os.path.join("platform", "files.cpp"), os.path.join("platform", "files.h"))

CALL = re.compile(r"(?<![\w.>])(?:::|std::)?(open|openat|creat|fopen|freopen|rename|renameat2?|link|linkat|symlink|"
                  r"mkstemps?|mkostemps?|truncate)\s*\(")
STREAM = re.compile(r"\bofstream\b|std::filesystem::(?:rename|copy|copy_file)\b|\bQSaveFile\b|\bQFile\b")
READING = re.compile(r'O_RDONLY|"rb?"')


def code_of(line):
    # The line without a trailing comment and string contents kept (the
    # modes of fopen are strings).
    at = line.find("//")
    return line if at < 0 else line[:at]


def main():
    found = []
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, ROOT)
                if rel in DOOR:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        code = code_of(line)
                        if code.lstrip().startswith("*"):
                            continue
                        for m in CALL.finditer(code):
                            # A member or a function of our own that merely
                            # has the name (open(element, ...)) is told
                            # apart by the arguments it takes.
                            rest = code[m.end():]
                            if m.group(1) in ("open", "openat", "fopen") and READING.search(rest):
                                continue
                            if m.group(1) == "open" and not re.match(r"\s*[\w.]*(path|name|file|c_str)", rest, re.I):
                                continue
                            found.append(f"{rel}:{number}: {line.strip()}")
                        if STREAM.search(code):
                            found.append(f"{rel}:{number}: {line.strip()}")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
