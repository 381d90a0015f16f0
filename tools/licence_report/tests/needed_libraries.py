#!/usr/bin/env python3
"""Checks the built programs against the licence report: every library a
program needs (its DT_NEEDED entries, found through the loader's search path)
belongs to a package the report has a row for, or to the base set every
desktop provides; and every declared component gave at least one row."""

from __future__ import annotations

import argparse
import json
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import make_licence_report as report  # noqa: E402


def needed(program: str) -> list[str]:
    out = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out.stdout)


def loader_paths() -> dict[str, str]:
    out = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, check=True)
    paths: dict[str, str] = {}
    for line in out.stdout.splitlines():
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and "x86-64" in m.group(2):
            paths.setdefault(m.group(1), m.group(3))
    return paths


def owner(path: str) -> tuple[str, str]:
    binary = report.dpkg_owner(Path(path).resolve(), "dpkg-query")
    if binary is None:
        return "", ""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package}", binary],
                         capture_output=True, text=True, check=True)
    return binary, out.stdout.strip() or binary


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True)
    parser.add_argument("--components", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    data = json.loads(Path(args.report).read_text(encoding="utf-8"))
    rows = {c["package"]["name"] for c in data["crates"]}
    faults: list[str] = []
    paths = loader_paths()
    for program in args.programs:
        for name in needed(program):
            path = paths.get(name)
            if path is None:
                faults.append(f"{program}: {name} is not on the loader's search path")
                continue
            binary, source = owner(path)
            if binary in report.BASE_BINARY_PACKAGES or source in report.BASE_SOURCE_PACKAGES:
                continue
            if source not in rows:
                faults.append(f"{program}: {name} ({path}, package {binary or 'none'}, "
                              f"source {source or 'none'}) has no row in the licence report")
    declared = json.loads(Path(args.components).read_text(encoding="utf-8"))["components"]
    for component in declared:
        if not data.get("keys", {}).get(component["key"]):
            faults.append(f"the declared component {component['key']} gave no row")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(rows)} rows cover the needed libraries of {len(args.programs)} programs")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
