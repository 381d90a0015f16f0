#!/usr/bin/env python3
"""Writes libs/base/src/generated/unicode_tables.cpp from the Unicode data files.

Usage: tools/unicode/gen_tables.py [--data /usr/share/unicode] [--out FILE]

Besides the property ranges it writes the full lower-case mapping: the simple
mappings of UnicodeData.txt with the unconditional ones of SpecialCasing.txt
in their place (the conditional ones, which depend on the language or on the
neighbouring characters, are left out).

The data files come from Debian's unicode-data package. The build never runs
this script; rerun it by hand when moving to a newer Unicode version and
commit the result.
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF

# General categories whose characters are not printable (U+0020 excepted).
NOT_PRINTABLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"}
NUMERIC_CATEGORIES = {"Nd", "Nl", "No"}
# The most code points one character lower-cases to (LowerCaseMapping::lower).
MAX_LOWER_LENGTH = 3


def read_version(path):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.search(r"-(\d+\.\d+\.\d+)\.txt", first)
    if not m:
        sys.exit(f"{path}: no version in the first line")
    return m.group(1)


def read_categories(path):
    """Returns a list of (first, last, category) for every assigned code point."""
    entries = []
    pending_first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            cp = int(fields[0], 16)
            name, category = fields[1], fields[2]
            if name.endswith(", First>"):
                pending_first = cp
                continue
            if name.endswith(", Last>"):
                entries.append((pending_first, cp, category))
                pending_first = None
                continue
            entries.append((cp, cp, category))
    return entries


def read_simple_lower(path):
    """Returns {code point: [lower-case code point]} from UnicodeData.txt's field 13."""
    mapping = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 14 or not fields[13]:
                continue
            mapping[int(fields[0], 16)] = [int(fields[13], 16)]
    return mapping


def read_unconditional_lower(path):
    """Returns {code point: [lower-case code points]} for the mappings of
    SpecialCasing.txt that carry no condition."""
    mapping = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [part.strip() for part in line.split(";")]
            # code; lower; title; upper; [conditions;]
            if len(fields) < 4:
                sys.exit(f"{path}: malformed line {line!r}")
            if len(fields) > 4 and fields[4]:
                continue
            mapping[int(fields[0], 16)] = [int(cp, 16) for cp in fields[1].split()]
    if not mapping:
        sys.exit(f"{path}: no unconditional mappings")
    return mapping


def read_property(path, prop):
    """Returns the set of code points that have the binary property `prop`."""
    points = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, name = [part.strip() for part in line.split(";")[:2]]
            if name != prop:
                continue
            if ".." in cps:
                lo, hi = cps.split("..")
                points.update(range(int(lo, 16), int(hi, 16) + 1))
            else:
                points.add(int(cps, 16))
    if not points:
        sys.exit(f"{path}: property {prop} not found")
    return points


def to_ranges(points):
    ranges = []
    for cp in sorted(points):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def emit_table(out, name, ranges, comment):
    out.append(f"// {comment}")
    out.append(f"constexpr CodePointRange k_{name}[] = {{")
    for lo, hi in ranges:
        out.append(f"    {{0x{lo:04X}, 0x{hi:04X}}},")
    out.append("};")
    out.append(f"const std::span<const CodePointRange> {name} = k_{name};")
    out.append("")


def emit_lower_case(out, mapping):
    out.append("// Full lower-case mappings: UnicodeData.txt's simple ones, with")
    out.append("// SpecialCasing.txt's unconditional ones in their place; code points that")
    out.append("// lower-case to themselves are left out.")
    out.append("constexpr LowerCaseMapping k_lower_case[] = {")
    for cp in sorted(mapping):
        lower = mapping[cp]
        if len(lower) > MAX_LOWER_LENGTH:
            sys.exit(f"U+{cp:04X} lower-cases to {len(lower)} code points")
        points = ", ".join(f"0x{c:04X}" for c in lower)
        out.append(f"    {{0x{cp:04X}, {{{points}}}}},")
    out.append("};")
    out.append("const std::span<const LowerCaseMapping> lower_case = k_lower_case;")
    out.append("")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", default="/usr/share/unicode")
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "..", "libs", "base", "src", "generated",
                               "unicode_tables.cpp")
    parser.add_argument("--out", default=os.path.normpath(default_out))
    args = parser.parse_args()

    unicode_data = os.path.join(args.data, "UnicodeData.txt")
    prop_list = os.path.join(args.data, "PropList.txt")
    derived = os.path.join(args.data, "DerivedCoreProperties.txt")
    special_casing = os.path.join(args.data, "SpecialCasing.txt")

    version = read_version(derived)
    if read_version(prop_list) != version:
        sys.exit("PropList.txt and DerivedCoreProperties.txt differ in version")
    if read_version(special_casing) != version:
        sys.exit("SpecialCasing.txt and DerivedCoreProperties.txt differ in version")

    assigned = set()
    not_printable = set()
    numeric = set()
    for lo, hi, category in read_categories(unicode_data):
        block = range(lo, hi + 1)
        assigned.update(block)
        if category in NOT_PRINTABLE_CATEGORIES:
            not_printable.update(block)
        if category in NUMERIC_CATEGORIES:
            numeric.update(block)
    # Unassigned code points (Cn) are not printable either.
    not_printable.update(cp for cp in range(MAX_CODE_POINT + 1) if cp not in assigned)
    not_printable.discard(0x20)

    white_space = read_property(prop_list, "White_Space")
    grapheme_extend = read_property(derived, "Grapheme_Extend")
    alphabetic = read_property(derived, "Alphabetic")

    lower_case = read_simple_lower(unicode_data)
    lower_case.update(read_unconditional_lower(special_casing))
    lower_case = {cp: lower for cp, lower in lower_case.items() if lower != [cp]}

    out = [
        "// Generated by tools/unicode/gen_tables.py; do not edit.",
        f"// Unicode {version} (UnicodeData.txt, PropList.txt, DerivedCoreProperties.txt).",
        "",
        '#include "unicode_tables.hpp"',
        "",
        "namespace velmora::base::unicode_tables {",
        "",
        f'const std::string_view version = "{version}";',
        "",
    ]
    emit_table(out, "white_space", to_ranges(white_space), "White_Space")
    emit_table(out, "not_printable", to_ranges(not_printable),
               "General categories Cc Cf Cs Co Cn Zl Zp Zs, without U+0020")
    emit_table(out, "grapheme_extend", to_ranges(grapheme_extend), "Grapheme_Extend")
    emit_table(out, "alphabetic", to_ranges(alphabetic), "Alphabetic")
    emit_table(out, "numeric", to_ranges(numeric), "General categories Nd Nl No")
    emit_lower_case(out, lower_case)
    out.append("}  // namespace velmora::base::unicode_tables")

    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
