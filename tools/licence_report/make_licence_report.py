#!/usr/bin/env python3
"""Writes the licence report embedded in the editor (about.json).

Reads the third-party declarations the build wrote (third_party.json: each
component's identifying files), finds the package owning each file, and reads
that package's name, version, licence and licence texts from its own files:

- a velmora-provenance.json in the file's folder or a parent inside the
  dependency cache names what scripts/bootstrap fetched outside dpkg: a Debian
  source package (its debian/copyright beside it), a Debian binary package
  (its copyright beside it) or an npm package (package.json and its licence
  files beside it);
- otherwise dpkg owns the file: `dpkg-query -S` of its real path gives the
  binary package, whose source name, version and
  /usr/share/doc/<binary>/copyright are read.

The output is one row per owner, sorted by (name, version), and every licence
text once, in order of first use, with the rows that carry it. It is compact
JSON with sorted keys and no time stamps, so two runs give the same bytes. A
file no package owns, or a package without a copyright file, fails the run,
naming both. Only dpkg-query is run, with list arguments; nothing is fetched.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

PROVENANCE = "velmora-provenance.json"

# The base every desktop provides and the programs do not carry: the C and
# C++ runtime with their development packages, and the GL dispatch library.
# Left out of the report; the needed-libraries test accepts them.
BASE_BINARY_PACKAGES = frozenset({
    "libc6", "libc6-dev", "libgcc-s1", "libgcc-12-dev", "libstdc++6", "libstdc++-12-dev",
    "libglvnd0", "libglvnd-dev", "libgl1", "libglx0", "libopengl0", "libegl1", "libgles2",
    "libgl-dev", "libglx-dev",
})
BASE_SOURCE_PACKAGES = frozenset({"glibc", "gcc-12", "libglvnd"})

# DEP-5 short names to SPDX identifiers; others become LicenseRef-<name>.
SPDX = {
    "expat": "MIT",
    "mit": "MIT",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "bsd-4-clause": "BSD-4-Clause",
    "isc": "ISC",
    "zlib": "Zlib",
    "apache-2.0": "Apache-2.0",
    "mpl-2.0": "MPL-2.0",
    "cc0-1.0": "CC0-1.0",
    "cc0": "CC0-1.0",
    "public-domain": "LicenseRef-public-domain",
    "gpl-1+": "GPL-1.0-or-later",
    "gfdl-1.1+": "GFDL-1.1-or-later",
    "gfdl-1.2+": "GFDL-1.2-or-later",
    "gfdl-1.3+": "GFDL-1.3-or-later",
    "artistic": "Artistic-1.0",
    "artistic-2.0": "Artistic-2.0",
    "x11": "X11",
    "python": "PSF-2.0",
    "gpl-2": "GPL-2.0-only",
    "gpl-2+": "GPL-2.0-or-later",
    "gpl-3": "GPL-3.0-only",
    "gpl-3+": "GPL-3.0-or-later",
    "lgpl-2": "LGPL-2.0-only",
    "lgpl-2+": "LGPL-2.0-or-later",
    "lgpl-2.1": "LGPL-2.1-only",
    "lgpl-2.1+": "LGPL-2.1-or-later",
    "lgpl-3": "LGPL-3.0-only",
    "lgpl-3+": "LGPL-3.0-or-later",
    "curl": "curl",
    "openssl": "OpenSSL",
    "ssleay": "SSLeay",
    "libpng": "Libpng",
    "libpng-2.0": "libpng-2.0",
    "boost-1.0": "BSL-1.0",
    "bsl-1.0": "BSL-1.0",
    "unlicense": "Unlicense",
    "bitstream-vera": "Bitstream-Vera",
    "ofl-1.1": "OFL-1.1",
    "cc-by-4.0": "CC-BY-4.0",
    "cc-by-sa-4.0": "CC-BY-SA-4.0",
}

COMMON_LICENSES = Path("/usr/share/common-licenses")
COMMON_LICENSE_REF = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9+_-]+(?:\.[A-Za-z0-9+_-]+)*)")
NPM_TEXT_PREFIXES = ("LICENSE", "LICENCE", "COPYING", "NOTICE", "ThirdPartyNotices")
MAX_AUTHORS = 5


class ReportError(Exception):
    """A failure the build reports and stops on."""


@dataclass
class Owner:
    name: str
    version: str
    license: str = ""
    authors: list[str] = field(default_factory=list)
    texts: list[tuple[str, str]] = field(default_factory=list)  # (id, text)


class Reader:
    """Reads files and remembers each, for the depfile."""

    def __init__(self) -> None:
        self.read: set[str] = set()

    def text(self, path: Path) -> str:
        self.read.add(str(path))
        return path.read_bytes().decode("utf-8", errors="replace")

    def note(self, path: Path) -> None:
        self.read.add(str(path))


# ---- licence names -----------------------------------------------------------

def spdx_id(name: str) -> str:
    known = SPDX.get(name.lower())
    if known:
        return known
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def spdx_expression(short: str) -> tuple[str, list[str]]:
    """A DEP-5 licence expression as SPDX, and the licence names in it. "X
    with Y exception" becomes "X WITH LicenseRef-Y-exception"."""
    out: list[str] = []
    names: list[str] = []
    tokens = short.replace(",", " ").split()
    i = 0
    while i < len(tokens):
        lowered = tokens[i].lower()
        if lowered in ("or", "and"):
            out.append(lowered.upper())
        elif lowered == "with":
            words = []
            i += 1
            while i < len(tokens) and tokens[i].lower() != "exception":
                words.append(tokens[i])
                i += 1
            out.append("WITH")
            out.append(spdx_id("-".join(words + ["exception"])))
        else:
            out.append(spdx_id(tokens[i]))
            names.append(tokens[i])
        i += 1
    return " ".join(out), names


# ---- DEP-5 copyright files -----------------------------------------------------

def paragraphs(text: str) -> list[dict[str, str]]:
    """The paragraphs of a control-style file, field names lower-cased. A
    value's first line is kept on its field line; continuation lines lose one
    leading blank, and " ." becomes an empty line."""
    result: list[dict[str, str]] = []
    current: dict[str, str] = {}
    last = None
    for line in text.splitlines():
        if not line.strip():
            if current:
                result.append(current)
            current, last = {}, None
            continue
        if line[0] in " \t":
            if last is None:
                continue
            rest = line[1:]
            current[last] += "\n" + ("" if rest.strip() == "." else rest)
            continue
        name, sep, value = line.partition(":")
        if not sep:
            continue
        last = name.strip().lower()
        current[last] = value.strip()
    if current:
        result.append(current)
    return result


def is_dep5(text: str) -> bool:
    first = paragraphs(text)
    return bool(first) and "format" in first[0]


YEARS = re.compile(r"^[0-9\-, ]+")
HOLDER_PREFIXES = ("copyright", "(c)", "©")


def holders(field_text: str) -> list[str]:
    """The holders of a Copyright field: "Copyright", "(C)" and "©" and then a
    leading run of years, dashes, commas and blanks stripped; empty and
    repeated names dropped; at most five."""
    out: list[str] = []
    for line in field_text.splitlines():
        name = line.strip()
        changed = True
        while changed:
            changed = False
            for prefix in HOLDER_PREFIXES:
                if name.lower().startswith(prefix):
                    name = name[len(prefix):].lstrip()
                    changed = True
        name = YEARS.sub("", name).strip()
        if name and name not in out:
            out.append(name)
        if len(out) == MAX_AUTHORS:
            break
    return out


def with_common_licence(text: str, reader: Reader, common: Path) -> str:
    """A text that points to /usr/share/common-licenses/X gets that file
    appended."""
    match = COMMON_LICENSE_REF.search(text)
    if not match:
        return text
    path = common / match.group(1)
    if not path.is_file():
        return text
    return text.rstrip("\n") + "\n\n" + reader.text(path)


def read_dep5(text: str, reader: Reader, common: Path) -> tuple[str, list[str], list[tuple[str, str]]]:
    paras = paragraphs(text)
    standalone: dict[str, str] = {}
    for p in paras[1:]:
        if "files" not in p and "license" in p:
            short, _, body = p["license"].partition("\n")
            if body.strip():
                standalone.setdefault(short.strip(), body)
    licence = ""
    authors: list[str] = []
    texts: list[tuple[str, str]] = []
    seen: set[tuple[str, str]] = set()
    for p in paras[1:]:
        if "files" not in p or "license" not in p:
            continue
        patterns = p["files"].split()
        short, _, inline = p["license"].partition("\n")
        short = short.strip()
        expression, names = spdx_expression(short)
        if patterns == ["*"] and not licence:
            licence = expression
            authors = holders(p.get("copyright", ""))
        if patterns and all(f.startswith("debian/") for f in patterns):
            continue
        if short in standalone and short not in names:
            names = [short]
        for name in names:
            body = standalone.get(name)
            if body is None and len(names) == 1 and inline.strip():
                body = inline
            if body is None:
                continue
            text_id = expression if name == short else spdx_id(name)
            entry = (text_id, with_common_licence(body, reader, common))
            if entry not in seen:
                seen.add(entry)
                texts.append(entry)
    return licence, authors, texts


def read_copyright(path: Path, source: str, reader: Reader,
                   common: Path) -> tuple[str, list[str], list[tuple[str, str]]]:
    text = reader.text(path)
    if is_dep5(text):
        licence, authors, texts = read_dep5(text, reader, common)
        if licence:
            return licence, authors, texts
    ref = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", source) + "-copyright"
    return ref, [], [(ref, text)]


# ---- npm packages -------------------------------------------------------------

def person_name(person) -> str:
    if isinstance(person, dict):
        return str(person.get("name", "")).strip()
    if isinstance(person, str):
        return re.split(r"\s*[<(]", person, maxsplit=1)[0].strip()
    return ""


def read_npm(folder: Path, reader: Reader) -> Owner:
    package_json = folder / "package.json"
    if not package_json.is_file():
        raise ReportError(f"{folder}: the npm package has no package.json")
    package = json.loads(reader.text(package_json))
    licence = package.get("license", "")
    if isinstance(licence, dict):
        licence = licence.get("type", "")
    authors: list[str] = []
    for person in [package.get("author")] + list(package.get("contributors") or []):
        name = person_name(person)
        if name and name not in authors:
            authors.append(name)
    owner = Owner(str(package.get("name", "")), str(package.get("version", "")),
                  str(licence), authors[:MAX_AUTHORS])
    text_id = str(licence) or "LicenseRef-" + owner.name
    for entry in sorted(folder.iterdir()):
        if entry.is_file() and entry.name.startswith(NPM_TEXT_PREFIXES):
            owner.texts.append((text_id, reader.text(entry)))
    return owner


# ---- owners -------------------------------------------------------------------

def find_provenance(path: Path, deps_dir: Path | None) -> Path | None:
    if deps_dir is None:
        return None
    root = deps_dir.resolve()
    folder = path.parent
    while folder == root or root in folder.parents:
        candidate = folder / PROVENANCE
        if candidate.is_file():
            return candidate
        if folder == root:
            break
        folder = folder.parent
    return None


def dpkg_owner(path: Path, dpkg_query: str) -> str | None:
    """The binary package owning `path`, also under the other name of a
    merged /usr."""
    text = str(path)
    candidates = [text]
    if text.startswith("/usr/"):
        candidates.append(text[4:])
    else:
        candidates.append("/usr" + text)
    for candidate in candidates:
        run = subprocess.run([dpkg_query, "-S", candidate], capture_output=True, text=True,
                             check=False)
        if run.returncode != 0:
            continue
        for line in run.stdout.splitlines():
            package, sep, owned = line.partition(": ")
            if sep and owned.strip() == candidate and "," not in package:
                return package.split(":")[0].strip()
    return None


def resolve(path: Path, key: str, args, reader: Reader) -> Owner | None:
    real = path.resolve()
    reader.note(real)
    provenance = find_provenance(real, args.deps_dir)
    if provenance is not None:
        info = json.loads(reader.text(provenance))
        kind = info.get("kind")
        folder = provenance.parent
        if kind == "npm":
            return read_npm(folder, reader)
        copyright_file = folder / ("debian/copyright" if kind == "debian-source" else "copyright")
        if kind not in ("debian-source", "debian-binary"):
            raise ReportError(f"{provenance}: unknown kind {kind!r}")
        if not copyright_file.is_file():
            raise ReportError(f"{info.get('name')}: no copyright file at {copyright_file} "
                              f"(for {path}, declared by {key})")
        owner = Owner(info["name"], info["version"])
        owner.license, owner.authors, owner.texts = read_copyright(
            copyright_file, owner.name, reader, args.common_licenses)
        return owner
    binary = dpkg_owner(real, args.dpkg_query)
    if binary is None:
        raise ReportError(f"no package owns {path} (declared by {key}): "
                          "neither a velmora-provenance.json nor dpkg names one")
    run = subprocess.run([args.dpkg_query, "-W", "-f", "${source:Package}\t${Version}", binary],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0 or "\t" not in run.stdout:
        raise ReportError(f"dpkg-query cannot describe {binary} (owner of {path})")
    source, version = run.stdout.strip().split("\t", 1)
    if binary in BASE_BINARY_PACKAGES or source in BASE_SOURCE_PACKAGES:
        return None
    copyright_file = args.doc_dir / binary / "copyright"
    if not copyright_file.is_file():
        raise ReportError(f"{binary}: no copyright file at {copyright_file} "
                          f"(owner of {path}, declared by {key})")
    owner = Owner(source or binary, version)
    owner.license, owner.authors, owner.texts = read_copyright(
        copyright_file, owner.name, reader, args.common_licenses)
    return owner


def build_report(components: list[dict], args, reader: Reader) -> dict:
    owners: dict[tuple[str, str], Owner] = {}
    keys: dict[str, list[str]] = {}
    for component in components:
        key = component["key"]
        rows = keys.setdefault(key, [])
        for file_name in component["files"]:
            owner = resolve(Path(file_name), key, args, reader)
            if owner is None:
                continue
            ident = (owner.name, owner.version)
            owners.setdefault(ident, owner)
            if owner.name not in rows:
                rows.append(owner.name)
    crates = []
    licenses: list[dict] = []
    index: dict[tuple[str, str], dict] = {}
    for ident in sorted(owners):
        owner = owners[ident]
        crates.append({
            "package": {"name": owner.name, "version": owner.version, "authors": owner.authors},
            "license": owner.license,
        })
        for text_id, text in owner.texts:
            entry = index.get((text_id, text))
            if entry is None:
                entry = {"id": text_id, "text": text, "used_by": []}
                index[(text_id, text)] = entry
                licenses.append(entry)
            user = {"crate": {"name": owner.name}}
            if user not in entry["used_by"]:
                entry["used_by"].append(user)
    return {"crates": crates, "licenses": licenses, "keys": keys}


def depfile_path(path: str) -> str:
    return path.replace("\\", "\\\\").replace(" ", "\\ ").replace("$", "$$")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--components", required=True, type=Path,
                        help="third_party.json written by the build")
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--depfile", type=Path)
    parser.add_argument("--deps-dir", type=Path, help="the dependency cache")
    parser.add_argument("--dpkg-query", default="dpkg-query")
    parser.add_argument("--doc-dir", type=Path, default=Path("/usr/share/doc"))
    parser.add_argument("--common-licenses", type=Path, default=COMMON_LICENSES)
    args = parser.parse_args(argv)
    reader = Reader()
    try:
        components = json.loads(reader.text(args.components))["components"]
        report = build_report(components, args, reader)
    except ReportError as error:
        print(f"make_licence_report: {error}", file=sys.stderr)
        return 1
    data = json.dumps(report, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    tmp = args.out.with_name(args.out.name + ".part")
    tmp.write_bytes(data.encode("utf-8"))
    os.replace(tmp, args.out)
    if args.depfile:
        deps = " ".join(depfile_path(p) for p in sorted(reader.read))
        args.depfile.write_text(f"{depfile_path(str(args.out))}: {deps}\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
