#!/usr/bin/env python3
"""Checks docs/architecture.md against the tree, so that the map cannot drift.

Usage: architecture_map.py SOURCE_DIR          checks the tree
       architecture_map.py --self-test SOURCE_DIR CMAKE
           runs the checks, and cmake/VelmoraUnit.cmake's layer check, over
           small trees made to break each rule once

The map's layers are the headings "### <title> (`<layer>`)"; each unit row
under one (sub-headings "#### ..." group rows) starts "| `<folder>` |". A
unit folder is a folder directly under libs/, engine/, editor/, tools/ or
bench/ (engine/tests, the engine tests' shared data, is none); the row
`bench/<name>` stands for every benchmark folder without a row of its own.
The checks:
- every unit folder has exactly one row, and every row names a folder;
- the map declares exactly the layers cmake/VelmoraUnit.cmake knows;
- no unit row is longer than 160 characters;
- no source of a views unit starts a thread or opens a file.
"""

import os
import re
import subprocess
import sys
import tempfile

TREES = ("libs", "engine", "editor", "tools", "bench")
NOT_UNITS = {"engine/tests"}
WILDCARD = "bench/<name>"
MAX_ROW = 160
HEADING = re.compile(r"^### .*\(`([a-z_]+)`\)$")
ROW = re.compile(r"^\| `([^`]+)` \|")
# What a view never does: start a thread, or open, write or list a file.
VIEW_FORBIDDEN = re.compile(
    r"#include\s*[<\"](thread|future|fstream|filesystem|velmora/base/fs\.hpp|"
    r"velmora/base/thread\.hpp)[>\"]|std::j?thread\b|std::async\b|\bfopen\s*\(")


def read_map(text):
    """(layer of each row's folder in order, rows with their line numbers and layers)."""
    rows = []
    layers = []
    layer = None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#") and not line.startswith("#### "):
            match = HEADING.match(line)
            layer = match.group(1) if match else None
            if layer is not None and layer != "exceptions":
                layers.append(layer)
            continue
        match = ROW.match(line)
        if layer is not None and layer != "exceptions" and match:
            rows.append((number, match.group(1), layer, line))
    return layers, rows


def known_layers(root):
    text = open(os.path.join(root, "cmake", "VelmoraUnit.cmake"), encoding="utf-8").read()
    match = re.search(r"^set\(VELMORA_LAYERS ([^)]*)\)", text, re.M)
    return match.group(1).split() if match else []


def unit_folders(root):
    folders = []
    for tree in TREES:
        base = os.path.join(root, tree)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            folder = f"{tree}/{name}"
            if (os.path.isdir(os.path.join(base, name)) and not name.startswith(".")
                    and name != "__pycache__" and folder not in NOT_UNITS):
                folders.append(folder)
    return folders


def view_faults(root, folder):
    faults = []
    for sub in ("include", "src"):
        for dirpath, _, files in os.walk(os.path.join(root, folder, sub)):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        if VIEW_FORBIDDEN.search(line):
                            relative = os.path.relpath(path, root)
                            faults.append(f"{relative}:{number}: a view never starts a thread or "
                                          f"touches a file: {line.strip()}")
    return faults


def check(root):
    """Every fault of the map against the tree at root, as lines of text."""
    with open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8") as f:
        layers, rows = read_map(f.read())
    faults = []
    expected = known_layers(root)
    if sorted(layers) != sorted(expected) or len(set(layers)) != len(layers):
        faults.append(f"the map's layers {layers} are not cmake/VelmoraUnit.cmake's {expected}")
    seen = {}
    for number, folder, layer, line in rows:
        if folder in seen:
            faults.append(f"docs/architecture.md:{number}: `{folder}` has a row already "
                          f"(line {seen[folder]})")
        seen.setdefault(folder, number)
        if folder != WILDCARD and not os.path.isdir(os.path.join(root, folder)):
            faults.append(f"docs/architecture.md:{number}: `{folder}` is no folder of the tree")
        if len(line) > MAX_ROW:
            faults.append(f"docs/architecture.md:{number}: the row of `{folder}` is {len(line)} "
                          f"characters long; at most {MAX_ROW} (move details to its header)")
        if layer == "views" and os.path.isdir(os.path.join(root, folder)):
            faults.extend(view_faults(root, folder))
    for folder in unit_folders(root):
        if folder not in seen and not (folder.startswith("bench/") and WILDCARD in seen):
            faults.append(f"`{folder}` has no row in docs/architecture.md: add one to the table "
                          f"of its layer")
    return faults


# ---- self-test ----------------------------------------------------------------

MAP = """# Map
### Foundations (`foundations`)
| unit | what |
| --- | --- |
| `libs/base` | results |
### Records (`records`)
| `libs/track` | records |
### Engine (`engine`)
| `engine/score` | labels | |
### Editor logic (`editor_logic`)
#### Documents
| `editor/score` | the document |
### GUI (`gui_foundation`)
| `editor/platform` | interfaces |
| `editor/platform_glfw` | the window |
### Views (`views`)
| `editor/panel` | a panel |
### Programs (`program`)
| `editor/velmora` | the program |
### Test support (`test_support`)
| `engine/studio_testing` | fixtures |
### Tools (`tools`)
| `bench/<name>` | benchmarks |
### Exceptions (`exceptions`)
| `engine/studio_testing` | `velmora_score` | fixtures the editor opens |
## Builds
| `build/test` | not a unit |
"""

UNITS = {
    "libs/base": "",
    "libs/track": "velmora_base",
    "engine/score": "velmora_base velmora_track",
    "editor/score": "velmora_track quorvantel_score velmora_platform",
    "editor/platform": "velmora_base",
    "editor/platform_glfw": "velmora_platform glfw",
    "editor/panel": "velmora_score velmora_platform imgui",
    "editor/velmora": "velmora_panel velmora_platform_glfw",
    "engine/studio_testing": "quorvantel_score velmora_score",
}


def target_of(folder):
    tree, name = folder.split("/")
    return ("quorvantel_" if tree == "engine" else "velmora_") + name


def make_tree(root, map_text=MAP, units=UNITS, threaded=(), files=None):
    os.makedirs(os.path.join(root, "docs"))
    os.makedirs(os.path.join(root, "cmake"))
    with open(os.path.join(root, "docs", "architecture.md"), "w", encoding="utf-8") as f:
        f.write(map_text)
    text = open(os.path.join(SOURCE, "cmake", "VelmoraUnit.cmake"), encoding="utf-8").read()
    with open(os.path.join(root, "cmake", "VelmoraUnit.cmake"), "w", encoding="utf-8") as f:
        f.write(text)
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(layers NONE)",
             "include(cmake/VelmoraUnit.cmake)"]
    for folder, deps in units.items():
        os.makedirs(os.path.join(root, folder, "include"))
        flag = " THREADED" if folder in threaded else ""
        with open(os.path.join(root, folder, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(f"velmora_unit({target_of(folder)}{flag} DEPS {deps})\n")
        lines.append(f"add_subdirectory({folder})")
    os.makedirs(os.path.join(root, "bench", "base"))
    for path, text in (files or {}).items():
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(root, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def configure(root):
    run = subprocess.run([CMAKE, "-S", root, "-B", os.path.join(root, "build")],
                         capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def self_test():
    cases = [
        # (name, changes to the tree, a text the map check reports, a text the
        # configure check reports; None for a check that must pass)
        ("sound", {}, None, None),
        ("missing row", {"map": MAP.replace("| `editor/panel` | a panel |\n", "")},
         "`editor/panel` has no row", "`editor/panel` has no row in docs/architecture.md"),
        ("second row", {"map": MAP.replace("| `editor/score` | the document |\n",
                                           "| `editor/score` | the document |\n" * 2)},
         "has a row already", "`editor/score` has two rows"),
        ("row for no folder", {"map": MAP + "### Tools again (`tools`)\n| `tools/gone` | x |\n"},
         "`tools/gone` is no folder", None),
        ("long row", {"map": MAP.replace("| a panel |", "| " + "a panel " * 20 + "|")},
         "characters long", None),
        ("undeclared layer", {"map": MAP.replace("### Views (`views`)\n| `editor/panel` | a panel |\n",
                                                 "")},
         "are not cmake/VelmoraUnit.cmake's", "`editor/panel` has no row"),
        ("view starts a thread", {"files": {"editor/panel/include/panel.hpp": "#include <thread>\n"}},
         "a view never starts a thread", None),
        ("record links the engine", {"units": {**UNITS, "libs/track": "quorvantel_score"}},
         None, "`libs/track` (records) links `quorvantel_score` (engine)"),
        ("engine links the editor", {"units": {**UNITS, "engine/score": "velmora_score"}},
         None, "`engine/score` (engine) links `velmora_score` (editor_logic)"),
        ("logic links ImGui", {"units": {**UNITS, "editor/score": "imgui"}},
         None, "`editor/score` (editor_logic) links Dear ImGui"),
        ("view opens a window", {"units": {**UNITS, "editor/panel": "velmora_platform_glfw"}},
         None, "only a program opens windows"),
        ("threaded view", {"threaded": ("editor/panel",)}, None, "views never start threads"),
        ("GLFW elsewhere", {"units": {**UNITS, "editor/platform": "glfw"}},
         None, "only editor/platform_glfw calls GLFW or OpenGL"),
        ("exception no longer made", {"units": {**UNITS, "engine/studio_testing": "quorvantel_score"}},
         None, "is not needed"),
    ]
    failures = []
    for name, changes, map_fault, configure_fault in cases:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, changes.get("map", MAP), changes.get("units", UNITS),
                      changes.get("threaded", ()), changes.get("files"))
            faults = "\n".join(check(root))
            if map_fault is None and faults:
                failures.append(f"{name}: the map check reports\n{faults}")
            if map_fault is not None and map_fault not in faults:
                failures.append(f"{name}: the map check misses \"{map_fault}\":\n{faults}")
            status, output = configure(root)
            output = " ".join(output.split())
            if configure_fault is None and status != 0:
                failures.append(f"{name}: configuring fails:\n{output}")
            if configure_fault is not None and (status == 0 or configure_fault not in output):
                failures.append(f"{name}: configuring misses \"{configure_fault}\":\n{output}")
    return failures


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--self-test":
        SOURCE, CMAKE = sys.argv[2], sys.argv[3]
        problems = self_test()
    elif len(sys.argv) == 2:
        problems = check(sys.argv[1])
    else:
        sys.exit(__doc__)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)
