#!/usr/bin/python3
"""What scripts/failed-tests repeats after a real ctest run of a small project.

    failed_tests.py SOURCE_DIR CMAKE_COMMAND

The project has a case that fails as GoogleTest reports a failure, one that
dies with no such report, and one that passes; the script names the two
that failed, each with its reasons, and nothing of the third.
"""

import os
import subprocess
import sys
import tempfile

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(failed NONE)
enable_testing()
add_test(NAME a.Fails COMMAND sh -c "printf '%s\\\\n' '[ RUN      ] A.Fails' 'noise' \
'x.cpp:3: Failure' 'Value of: done' '  Actual: false' '[  FAILED  ] A.Fails (1 ms)' 'after'; exit 1")
add_test(NAME b.Dies COMMAND sh -c "echo first; echo 'ERROR: AddressSanitizer: SEGV'; exit 134")
add_test(NAME c.Passes COMMAND sh -c "echo x.cpp:9: Failure")
"""

WANTED = """== why a.Fails failed
x.cpp:3: Failure
Value of: done
  Actual: false
== why b.Dies failed
first
ERROR: AddressSanitizer: SEGV
"""


def main():
    source, cmake = sys.argv[1], sys.argv[2]
    ctest = os.path.join(os.path.dirname(cmake), "ctest")
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        build = os.path.join(scratch, "build")
        subprocess.run([cmake, "-S", scratch, "-B", build], check=True, capture_output=True)
        ran = subprocess.run([ctest, "-j", "3"], cwd=build, capture_output=True, text=True)
        if ran.returncode == 0:
            sys.exit("the small project's cases all passed:\n" + ran.stdout)
        got = subprocess.run([os.path.join(source, "scripts", "failed-tests"), build],
                             capture_output=True, text=True, check=True).stdout
        if got != WANTED:
            sys.exit(f"failed-tests printed:\n{got}\nwanted:\n{WANTED}")
    print("ok")


if __name__ == "__main__":
    main()
