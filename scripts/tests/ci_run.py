#!/usr/bin/python3
"""The CI entry point .ci/run, run for real with stand-ins for what it calls.

    ci_run.py SOURCE_DIR

A temporary copy of the checkout's .ci/ and scripts/ is made a git
repository with two commits, so that the tidy stage's road through HEAD~1
is the one taken. `make` (first on PATH) and every script directly under
scripts/ are replaced by stand-ins that only record their arguments and the
environment the script promises them. One stage's stand-in fails where a
case says so; a failing `make test` fails as ctest does with no tests.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# What .ci/run calls, in order, when every stage succeeds: (stage, call).
STAGES = [
    ("bootstrap", "scripts/bootstrap"),
    ("format-check", "make format-check"),
    ("tidy", "make tidy"),
    ("fuzz", "make fuzz"),
    ("test", "make test"),
    ("tsan", "make tsan"),
    ("demo", "make demo"),
    ("bench-build", "make bench-build"),
]
SUMMARY = "scripts/ninja-cpu-time build/test build/tsan build/release"

# Each call records "call | CI=… FUZZ_SECONDS=… TIDY_BASE=…"; the stand-in
# fails when its call is the one FAIL_CALL names.
STAND_IN = """#!/bin/sh
call="{name}${{*:+ $*}}"
echo "$call | CI=${{CI:-}} FUZZ_SECONDS=${{FUZZ_SECONDS:-}} TIDY_BASE=${{TIDY_BASE:-}}" >> "$CALL_LOG"
if [ "$call" = "${{FAIL_CALL:-}}" ]; then
  [ "$call" = "make test" ] && echo "No tests were found!!!"
  exit 2
fi
exit 0
"""


def stand_in(path, name):
    with open(path, "w") as f:
        f.write(STAND_IN.format(name=name))
    os.chmod(path, 0o755)


def make_copy(source, scratch):
    copy = os.path.join(scratch, "checkout")
    shutil.copytree(os.path.join(source, ".ci"), os.path.join(copy, ".ci"))
    shutil.copytree(os.path.join(source, "scripts"), os.path.join(copy, "scripts"))
    for entry in os.listdir(os.path.join(copy, "scripts")):
        path = os.path.join(copy, "scripts", entry)
        if os.path.isfile(path):
            stand_in(path, "scripts/" + entry)
    bin_dir = os.path.join(scratch, "bin")
    os.mkdir(bin_dir)
    stand_in(os.path.join(bin_dir, "make"), "make")
    git = ["git", "-c", "user.name=CI check", "-c", "user.email=ci@localhost"]
    subprocess.run(git + ["init", "-q"], cwd=copy, check=True)
    subprocess.run(git + ["add", "-A"], cwd=copy, check=True)
    subprocess.run(git + ["commit", "-q", "-m", "first"], cwd=copy, check=True)
    with open(os.path.join(copy, "changed"), "w") as f:
        f.write("changed\n")
    subprocess.run(git + ["add", "-A"], cwd=copy, check=True)
    subprocess.run(git + ["commit", "-q", "-m", "second"], cwd=copy, check=True)
    return copy, bin_dir


def run(copy, bin_dir, fail_call, fuzz_seconds):
    log = os.path.join(os.path.dirname(copy), "calls")
    if os.path.exists(log):
        os.remove(log)
    env = {k: v for k, v in os.environ.items()
           if k not in ("CI", "FUZZ_SECONDS", "TIDY_BASE")}
    env.update(PATH=bin_dir + os.pathsep + env.get("PATH", ""), CALL_LOG=log,
               FAIL_CALL=fail_call or "")
    if fuzz_seconds is not None:
        env["FUZZ_SECONDS"] = fuzz_seconds
    ran = subprocess.run(["bash", os.path.join(copy, ".ci", "run")], cwd="/", env=env,
                         capture_output=True, text=True, timeout=60)
    calls = []
    if os.path.exists(log):
        with open(log) as f:
            calls = [line.rstrip("\n") for line in f]
    return ran, calls


def expected(fail_call, fuzz_seconds):
    """The calls a run makes, each with the environment it must see."""
    calls = []
    for _, call in STAGES:
        fuzz = fuzz_seconds or "30"
        tidy = "HEAD~1" if call == "make tidy" else ""
        calls.append(f"{call} | CI=true FUZZ_SECONDS={fuzz} TIDY_BASE={tidy}")
        if call == fail_call:
            return calls
    return calls + [f"{SUMMARY} | CI=true FUZZ_SECONDS={fuzz_seconds or '30'} TIDY_BASE="]


def check(copy, bin_dir, fail_call, fuzz_seconds):
    """The faults of one case, as texts; none when it holds."""
    ran, calls = run(copy, bin_dir, fail_call, fuzz_seconds)
    output = ran.stdout + ran.stderr
    faults = []
    want = expected(fail_call, fuzz_seconds)
    if calls != want:
        faults.append("calls:\n  " + "\n  ".join(calls) + "\nwanted:\n  " + "\n  ".join(want))
    if fail_call is None and ran.returncode != 0:
        faults.append(f"exit {ran.returncode} with every stand-in succeeding")
    if fail_call is not None and ran.returncode == 0:
        faults.append("exit 0 although a stage failed")
    if "command not found" in output:
        faults.append("a command not found")
    if fail_call is None:
        for stage, _ in STAGES:
            if f"== {stage}: 0 min" not in output:
                faults.append(f"no time for stage {stage}")
    if faults:
        return [f"with {fail_call or 'nothing'} failing (FUZZ_SECONDS {fuzz_seconds}): "
                + "; ".join(faults) + "\noutput:\n" + output]
    return []


def main():
    source = sys.argv[1]
    # (the call that fails, FUZZ_SECONDS set beforehand)
    cases = [(None, None), (None, "5")] + [(call, None) for _, call in STAGES]
    with tempfile.TemporaryDirectory() as scratch:
        copy, bin_dir = make_copy(source, scratch)
        faults = [f for fail_call, fuzz in cases for f in check(copy, bin_dir, fail_call, fuzz)]
    if faults:
        sys.exit("\n\n".join(faults))
    print("ok")


if __name__ == "__main__":
    main()
