#!/usr/bin/python3
"""The compiler arguments scripts/tidy gives clang-tidy for a compilation database entry.

    tidy_arguments.py SOURCE_DIR

A file compiled by the build with a precompiled header is checked without it
(neither the header's binary form nor the -include of its text), so a file
that leans on the header for a declaration fails the check.
"""

import importlib.machinery
import importlib.util
import os
import sys

PCH = ["-Xclang", "-include-pch", "-Xclang", "/b/CMakeFiles/u.dir/cmake_pch.hxx.pch",
       "-Xclang", "-include", "-Xclang", "/b/CMakeFiles/u.dir/cmake_pch.hxx"]

CASES = [
    # (the entry's compiler arguments after the compiler, what clang-tidy is given before
    # the concepts level)
    (["-Iinclude", "-std=c++23", "-Winvalid-pch", *PCH, "-o", "a.o", "-c", "/s/a.cpp"],
     ["-Iinclude", "-std=c++2b"]),
    (["-DX=1", "-std=c++23", "-o", "a.o", "-c", "/s/a.cpp"], ["-DX=1", "-std=c++2b"]),
]


def load_tidy(source_dir):
    path = os.path.join(source_dir, "scripts", "tidy")
    loader = importlib.machinery.SourceFileLoader("tidy", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("tidy", loader))
    loader.exec_module(module)
    return module


def main():
    tidy = load_tidy(sys.argv[1])
    failures = 0
    for args, expected in CASES:
        got = tidy.clang_arguments({"file": "/s/a.cpp", "arguments": ["clang++-16", *args]})
        expected = expected + ["-U__cpp_concepts", "-D__cpp_concepts=202002L"]
        if got != expected:
            failures += 1
            print(f"{args}: gave {got}, expected {expected}")
    print(f"tidy arguments: {len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
