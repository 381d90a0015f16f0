#!/usr/bin/python3
"""Which translation units scripts/tidy checks for a changed file, on a small tree.

    tidy_selection.py SOURCE_DIR

The tree is made in a scratch git repository: a header of one unit included
by some of its files (one of them through a second header), by none of
another unit's, and by a file of a third unit.
"""

import os
import subprocess
import sys
import tempfile

from tidy_script import load_tidy

TREE = {
    "editor/alpha/include/velmora/alpha/shape.hpp": "#pragma once\n",
    "editor/alpha/include/velmora/alpha/outline.hpp": '#include "velmora/alpha/shape.hpp"\n',
    "editor/alpha/src/shape.cpp": '#include "velmora/alpha/shape.hpp"\n',
    "editor/alpha/src/outline.cpp": '#include "velmora/alpha/outline.hpp"\n',
    "editor/alpha/src/other.cpp": "int other;\n",
    "editor/alpha/tests/fixture.hpp": "#pragma once\n",
    "editor/alpha/tests/with_fixture_test.cpp": '#include "fixture.hpp"\n',
    "editor/alpha/tests/plain_test.cpp": "int plain;\n",
    "editor/beta/include/velmora/beta/lonely.hpp": "#pragma once\n",
    "editor/beta/src/lonely.cpp": "int lonely;\n",
    "editor/beta/src/more.cpp": "int more;\n",
    "editor/gamma/src/uses_shape.cpp": '#include "velmora/alpha/shape.hpp"\n',
}

CASES = [
    # (changed file, the translation units checked)
    ("editor/alpha/include/velmora/alpha/shape.hpp",
     ["editor/alpha/src/outline.cpp", "editor/alpha/src/shape.cpp"]),
    ("editor/alpha/tests/fixture.hpp", ["editor/alpha/tests/with_fixture_test.cpp"]),
    # Included by nothing seen: its unit's files.
    ("editor/beta/include/velmora/beta/lonely.hpp",
     ["editor/beta/src/lonely.cpp", "editor/beta/src/more.cpp"]),
    ("editor/alpha/src/other.cpp", ["editor/alpha/src/other.cpp"]),
]


def main():
    tidy = load_tidy(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        for rel, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        tidy.ROOT = root
        db = [{"file": os.path.join(root, rel)} for rel in TREE if rel.endswith(".cpp")]
        for changed, expected in CASES:
            got = tidy.select(db, [changed])
            if got != expected:
                failures += 1
                print(f"{changed}: checked {got}, expected {expected}")
    print(f"tidy selection: {len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
