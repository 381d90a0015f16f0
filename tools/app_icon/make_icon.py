#!/usr/bin/env python3
"""Draws the Velmora application icon: an 8-bit RGBA PNG, 256 x 256 unless
told, of a white eighth note on a rounded accent-pink square.
Usage: make_icon.py [--size PX] OUT.png"""

import struct
import sys
import zlib

SIZE = 256
ACCENT = (219, 39, 119)
SAMPLES = 4  # per axis, for anti-aliased edges


def inside_rounded_square(x, y, inset=8.0, radius=56.0):
    lo, hi = inset, SIZE - inset
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_note(x, y):
    # Head: a tilted ellipse.
    hx, hy = x - 104.0, y - 178.0
    u = 0.866 * hx + 0.5 * hy
    v = -0.5 * hx + 0.866 * hy
    if (u / 36.0) ** 2 + (v / 26.0) ** 2 <= 1.0:
        return True
    # Stem.
    if 126.0 <= x <= 140.0 and 56.0 <= y <= 176.0:
        return True
    # Flag: a band curving down and right from the top of the stem.
    if 140.0 <= x <= 188.0 and 56.0 <= y <= 140.0:
        t = (x - 140.0) / 48.0
        top = 56.0 + 52.0 * t * t
        return top <= y <= top + 22.0
    return False


def pixel(px, py, unit=1.0):
    """The pixel (px, py) of an image whose pixel is `unit` drawing units."""
    bg = fg = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * unit
            y = (py + (sy + 0.5) / SAMPLES) * unit
            if inside_rounded_square(x, y):
                bg += 1
                if inside_note(x, y):
                    fg += 1
    n = SAMPLES * SAMPLES
    if bg == 0:
        return (0, 0, 0, 0)
    w = fg / bg
    rgb = tuple(round(c * (1 - w) + 255 * w) for c in ACCENT)
    return rgb + (round(255 * bg / n),)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    args = sys.argv[1:]
    size = SIZE
    if len(args) == 3 and args[0] == "--size" and args[1].isdigit() and 0 < int(args[1]) <= 1024:
        size = int(args[1])
        args = args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    unit = SIZE / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            row.extend(pixel(x, y, unit))
        rows.append(row)
    with open(args[0], "wb") as f:
        f.write(png(size, size, rows))


if __name__ == "__main__":
    main()
