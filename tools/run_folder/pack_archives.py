#!/usr/bin/env python3
"""Packs a voice folder and the bootstrapped ONNX Runtime library as their
publishers ship them, for velmora_run_folder to install.

Usage: pack_archives.py VOICE_DIR VOICE_ID ORT_LIBRARY OUTDIR

OUTDIR/VOICE_ID.zip   info.toml and t.bin, p.bin, s.bin, v.bin under VOICE_ID/
OUTDIR/onnxruntime.tgz the runtime archive of tools/fixtures (ort_real.tgz)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import make_archives  # noqa: E402

VOICE_FILES = ("info.toml", "t.bin", "p.bin", "s.bin", "v.bin")


def voice_archive(folder, voice_id):
    entries = []
    for name in VOICE_FILES:
        with open(os.path.join(folder, name), "rb") as f:
            entries.append((f"{voice_id}/{name}", f.read()))
    return make_archives.make(entries)


def write(path, data):
    part = path + ".part"
    with open(part, "wb") as f:
        f.write(data)
    os.replace(part, path)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: pack_archives.py VOICE_DIR VOICE_ID ORT_LIBRARY OUTDIR")
    voice_dir, voice_id, library, outdir = sys.argv[1:]
    os.makedirs(outdir, exist_ok=True)
    write(os.path.join(outdir, voice_id + ".zip"), voice_archive(voice_dir, voice_id))
    write(os.path.join(outdir, "onnxruntime.tgz"), make_archives.real_runtime_archive(library))


if __name__ == "__main__":
    main()
