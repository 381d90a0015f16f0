#!/usr/bin/env python3
"""Writes the editor's built-in demo song, a format-0 Standard MIDI File.

"Đếm sao" ("counting stars") is our own short melody with a Vietnamese
lyric, one syllable per note; a "-" carries the previous syllable over the
next note. Run it by hand and commit its output:

    tools/demo_song/make_demo_mid.py editor/app/data/demo.mid
"""

import struct
import sys

PPQ = 480
TEMPO_US = 600_000  # 100 bpm
Q = PPQ
E = PPQ // 2

# (key, ticks, syllable), in order.
SONG = [
    (67, Q, "Đếm"), (67, Q, "sao"), (69, Q, "đếm"), (67, Q, "sao"),
    (64, Q, "một"), (64, Q, "sao"), (65, Q, "hai"), (64, Q, "sao"),
    (62, Q, "sao"), (64, Q, "xa"), (65, Q, "sao"), (67, Q, "gần"),
    (69, Q, "sáng"), (67, Q, "trên"), (65, Q, "trời"), (64, E, "cao"), (62, E, "-"),
    (60, Q, "bé"), (62, Q, "ngồi"), (64, Q, "bé"), (65, Q, "đếm"),
    (67, Q, "đếm"), (65, Q, "mãi"), (62, Q, "không"), (60, Q, "thôi"),
]


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def meta(kind, data):
    return b"\xff" + bytes([kind]) + vlq(len(data)) + data


def track():
    events = b"\x00" + meta(0x51, TEMPO_US.to_bytes(3, "big"))
    events += b"\x00" + meta(0x58, bytes([4, 2, 24, 8]))
    for key, ticks, syllable in SONG:
        events += b"\x00" + meta(0x05, syllable.encode("utf-8"))
        events += b"\x00" + bytes([0x90, key, 90])
        events += vlq(ticks) + bytes([0x80, key, 0])
    events += b"\x00" + meta(0x2F, b"")
    return b"MTrk" + struct.pack(">I", len(events)) + events


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_mid.py OUTPUT")
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ) + track()
    assert len(data) < 1024, len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
