"""The licence report generator against small fixture packages: a fake
dpkg-query answers for the files, and the copyright files are written here."""

from __future__ import annotations

import contextlib
import io
import json
import os
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import make_licence_report as report  # noqa: E402

EXPAT_DEBIAN_GPL = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: libthing

Files: *
Copyright: 2009-2021 A B <a@b>
 (c) 2020 C
 © 2019, 2020 A B <a@b>
License: Expat

Files: debian/*
Copyright: 2022 Packager
License: GPL-2+

License: Expat
 Permission is hereby granted.
 .
 THE SOFTWARE IS PROVIDED "AS IS".

License: GPL-2+
 On Debian systems, see /usr/share/common-licenses/GPL-2.
"""

APACHE_POINTER = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: The Authors
License: Apache-2.0

License: Apache-2.0
 Licensed under the Apache License, Version 2.0.
 On Debian systems, the complete text is in /usr/share/common-licenses/Apache-2.0.
"""


class Fixture:
    """A dependency cache, a doc folder, common licences and a dpkg-query
    stand-in that owns every file under `system/` as the binary package named
    by its first folder."""

    def __init__(self, root: Path) -> None:
        self.root = root
        self.system = root / "system"
        self.doc = root / "doc"
        self.common = root / "common-licenses"
        self.deps = root / "deps"
        for d in (self.system, self.doc, self.common, self.deps):
            d.mkdir()
        (self.common / "Apache-2.0").write_text("APACHE LICENSE FULL TEXT\n")
        (self.common / "GPL-2").write_text("GPL 2 FULL TEXT\n")
        self.dpkg = root / "dpkg-query"
        self.dpkg.write_text(textwrap.dedent(f"""\
            #!/bin/sh
            if [ "$1" = -S ]; then
              case "$2" in
                {self.system}/*) p=${{2#{self.system}/}}; echo "${{p%%/*}}:amd64: $2"; exit 0 ;;
              esac
              echo "dpkg-query: no path found matching pattern $2" >&2; exit 1
            fi
            printf '%s\\t%s' "src-$4" "1.0-1"
            """))
        self.dpkg.chmod(0o755)
        self.components: list[dict] = []

    def system_file(self, binary: str, copyright_text: str | None) -> Path:
        path = self.system / binary / "lib.so"
        path.parent.mkdir(parents=True)
        path.write_text("library")
        if copyright_text is not None:
            (self.doc / binary).mkdir()
            (self.doc / binary / "copyright").write_text(copyright_text)
        return path

    def declare(self, key: str, *files: Path) -> None:
        self.components.append({"key": key, "files": [str(f) for f in files]})

    def run(self, out_name: str = "about.json") -> tuple[int, str, dict | None, bytes]:
        components = self.root / "third_party.json"
        components.write_text(json.dumps({"components": self.components}))
        out = self.root / out_name
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = report.main(["--components", str(components), "--out", str(out),
                              "--depfile", str(out) + ".d", "--deps-dir", str(self.deps),
                              "--dpkg-query", str(self.dpkg), "--doc-dir", str(self.doc),
                              "--common-licenses", str(self.common)])
        data = out.read_bytes() if rc == 0 else b""
        return rc, err.getvalue(), json.loads(data) if data else None, data


class GeneratorTest(unittest.TestCase):
    def setUp(self) -> None:
        self._tmp = tempfile.TemporaryDirectory()
        self.f = Fixture(Path(self._tmp.name))

    def tearDown(self) -> None:
        self._tmp.cleanup()

    def test_dep5_licence_authors_and_texts_outside_debian(self) -> None:
        self.f.declare("thing", self.f.system_file("libthing1", EXPAT_DEBIAN_GPL))
        rc, err, data, _ = self.f.run()
        self.assertEqual(rc, 0, err)
        self.assertEqual(data["crates"], [{
            "package": {"name": "src-libthing1", "version": "1.0-1",
                        "authors": ["A B <a@b>", "C"]},
            "license": "MIT",
        }])
        self.assertEqual([(l["id"], l["text"]) for l in data["licenses"]],
                         [("MIT", "Permission is hereby granted.\n\nTHE SOFTWARE IS PROVIDED \"AS IS\".")])
        self.assertEqual(data["licenses"][0]["used_by"], [{"crate": {"name": "src-libthing1"}}])
        self.assertEqual(data["keys"], {"thing": ["src-libthing1"]})

    def test_a_pointer_to_common_licences_brings_that_text(self) -> None:
        self.f.declare("apache", self.f.system_file("libapache0", APACHE_POINTER))
        rc, err, data, _ = self.f.run()
        self.assertEqual(rc, 0, err)
        self.assertEqual(data["crates"][0]["license"], "Apache-2.0")
        self.assertEqual(data["crates"][0]["package"]["authors"], ["The Authors"])
        self.assertIn("APACHE LICENSE FULL TEXT", data["licenses"][0]["text"])
        self.assertEqual(data["licenses"][0]["id"], "Apache-2.0")

    def test_expressions_and_unknown_names(self) -> None:
        self.assertEqual(report.spdx_expression("GPL-2+ or Expat"),
                         ("GPL-2.0-or-later OR MIT", ["GPL-2+", "Expat"]))
        self.assertEqual(report.spdx_expression("BSD-3-clause and Odd_name")[0],
                         "BSD-3-Clause AND LicenseRef-Odd-name")
        self.assertEqual(report.spdx_id("Weird license/v2"), "LicenseRef-Weird-license-v2")
        self.assertEqual(report.spdx_expression("GPL-2+ with OpenSSL exception")[0],
                         "GPL-2.0-or-later WITH LicenseRef-OpenSSL-exception")

    def test_holders_are_capped_at_five(self) -> None:
        field = "\n".join(f"Copyright (C) 2001 Person {i}" for i in range(8)) + "\n\n2004-"
        self.assertEqual(report.holders(field), [f"Person {i}" for i in range(5)])

    def test_a_file_that_is_not_dep5_is_its_own_text(self) -> None:
        text = "This is the zlib licence.\n\nUse it freely.\n"
        self.f.declare("z", self.f.system_file("zlib1g", text))
        rc, err, data, _ = self.f.run()
        self.assertEqual(rc, 0, err)
        self.assertEqual(data["crates"][0]["license"], "LicenseRef-src-zlib1g-copyright")
        self.assertEqual(data["crates"][0]["package"]["authors"], [])
        self.assertEqual(data["licenses"][0]["id"], "LicenseRef-src-zlib1g-copyright")
        self.assertEqual(data["licenses"][0]["text"], text)

    def test_npm_package_from_its_provenance(self) -> None:
        pkg = self.f.deps / "icons-1.0"
        pkg.mkdir()
        (pkg / "velmora-provenance.json").write_text(
            '{"kind": "npm", "name": "@x/icons", "version": "1.0.0"}')
        (pkg / "package.json").write_text(json.dumps({
            "name": "@x/icons", "version": "1.0.0", "license": "MIT",
            "author": "Ann Author <ann@x> (https://x)", "contributors": [{"name": "Bo"}]}))
        (pkg / "LICENSE").write_text("MIT licence text\n")
        (pkg / "README.md").write_text("not a licence")
        (pkg / "font.ttf").write_text("glyphs")
        self.f.declare("icons", pkg / "font.ttf")
        rc, err, data, _ = self.f.run()
        self.assertEqual(rc, 0, err)
        self.assertEqual(data["crates"], [{
            "package": {"name": "@x/icons", "version": "1.0.0", "authors": ["Ann Author", "Bo"]},
            "license": "MIT"}])
        self.assertEqual([(l["id"], l["text"]) for l in data["licenses"]],
                         [("MIT", "MIT licence text\n")])

    def test_debian_source_provenance_in_a_parent_folder(self) -> None:
        src = self.f.deps / "lib-2.0"
        (src / "debian").mkdir(parents=True)
        (src / "src" / "lib").mkdir(parents=True)
        (src / "velmora-provenance.json").write_text(
            '{"kind": "debian-source", "name": "lib", "version": "2.0-3"}')
        (src / "debian" / "copyright").write_text(EXPAT_DEBIAN_GPL)
        (src / "src" / "lib" / "a.c").write_text("int a;")
        self.f.declare("lib", src / "src" / "lib" / "a.c")
        rc, err, data, _ = self.f.run()
        self.assertEqual(rc, 0, err)
        self.assertEqual(data["crates"][0]["package"]["name"], "lib")
        self.assertEqual(data["crates"][0]["package"]["version"], "2.0-3")
        self.assertEqual(data["crates"][0]["license"], "MIT")

    def test_a_missing_copyright_fails_naming_the_package(self) -> None:
        self.f.declare("bare", self.f.system_file("libbare2", None))
        rc, err, _, _ = self.f.run()
        self.assertEqual(rc, 1)
        self.assertIn("libbare2", err)
        self.assertIn(str(self.f.doc / "libbare2" / "copyright"), err)

    def test_a_file_no_package_owns_fails_naming_it(self) -> None:
        stray = self.f.root / "stray.so"
        stray.write_text("x")
        self.f.declare("stray", stray)
        rc, err, _, _ = self.f.run()
        self.assertEqual(rc, 1)
        self.assertIn(str(stray), err)
        self.assertIn("stray", err)

    def test_two_runs_give_the_same_bytes_and_shared_texts_once(self) -> None:
        self.f.declare("one", self.f.system_file("libone1", EXPAT_DEBIAN_GPL))
        self.f.declare("two", self.f.system_file("libtwo1", EXPAT_DEBIAN_GPL),
                       self.f.system_file("libthree1", APACHE_POINTER))
        rc1, err1, data, first = self.f.run("a.json")
        rc2, err2, _, second = self.f.run("b.json")
        self.assertEqual((rc1, rc2), (0, 0), err1 + err2)
        self.assertEqual(first, second)
        self.assertEqual([c["package"]["name"] for c in data["crates"]],
                         ["src-libone1", "src-libthree1", "src-libtwo1"])
        self.assertEqual([l["id"] for l in data["licenses"]], ["MIT", "Apache-2.0"])
        self.assertEqual([u["crate"]["name"] for u in data["licenses"][0]["used_by"]],
                         ["src-libone1", "src-libtwo1"])
        depfile = (self.f.root / "a.json.d").read_text()
        self.assertIn(str(self.f.doc / "libone1" / "copyright"), depfile)


if __name__ == "__main__":
    unittest.main()
