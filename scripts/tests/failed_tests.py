#!/usr/bin/python3
"""What scripts/failed-tests repeats after a real ctest run of a small project.

    failed_tests.py SOURCE_DIR CMAKE_COMMAND

The project has a case that fails as GoogleTest reports a failure, one whose
failed wait ends its report with a long block of the program's standard
error, one that dies with no such report, and one that passes; the script
names the three that failed, each with its reasons (of the block its end,
where the program says why), and nothing of the fourth.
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
add_test(NAME d.WaitFails COMMAND sh -c "cat ${CMAKE_SOURCE_DIR}/wait.txt; exit 1")
"""

# The program's standard error as a failed wait gives it: many lines, one of
# its own starting with "[", and the cause last.
ERRORS = [f"engine: step {i}" for i in range(1, 46)] + [
    "[quorvantel] loading the voice",
    "velmora: startup failed: the engine ended (status 3)",
]
REPORT = [
    "e2e.cpp:40: Failure",
    "Value of: shown.has_value()",
    "  Actual: false",
    "probe status.line did not show as wanted in 60000 ms (last: no probe file)",
    "--- the program's standard error (its end) ---",
]
# A later failure of the same case ends the block.
LATER = ["e2e.cpp:44: Failure", "Expected equality of these values:"]
WAIT_OUTPUT = (["[ RUN      ] D.WaitFails", "noise"] + REPORT + ERRORS + LATER +
               ["[  FAILED  ] D.WaitFails (60000 ms)", "after"])

WANTED = """== why a.Fails failed
x.cpp:3: Failure
Value of: done
  Actual: false
== why b.Dies failed
first
ERROR: AddressSanitizer: SEGV
== why d.WaitFails failed
""" + "\n".join(REPORT + ["(… 7 earlier lines left out)"] + ERRORS[-40:] + LATER) + "\n"


def main():
    source, cmake = sys.argv[1], sys.argv[2]
    ctest = os.path.join(os.path.dirname(cmake), "ctest")
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        with open(os.path.join(scratch, "wait.txt"), "w") as f:
            f.write("\n".join(WAIT_OUTPUT) + "\n")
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
