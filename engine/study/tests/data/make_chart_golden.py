#!/usr/bin/env python3
"""Writes chart.svg, the expected chart of the observations in chart_test.cpp.

Each 32-bit operation is done in double precision and rounded to 32 bits,
which gives the correctly rounded 32-bit result for +, -, * and /.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def shortest(x):
    x = f32(x)
    for digits in range(1, 10):
        text = "%.*g" % (digits, x)
        if f32(float(text)) == x:
            break
    value = float(text)
    if value == int(value):
        return "%d" % int(value)
    return repr(value)


# (randomness, timing, track), in study order; two trials per condition.
OBSERVATIONS = [
    ("default", "timed", [0, 220, 221.5, 223, 0, 0]),
    ("default", "timed", [0, 219, 222, 0, 0, 0]),
    ("default", "untimed", [210, 215.25, 0, 230, 231, 0]),
    ("default", "untimed", [211, 216, 0, 229.5, 232, 0]),
    ("seeded", "timed", [0, 218.75, 224, 226, 0, 0]),
    ("seeded", "timed", [0, 0, 224.5, 227, 228, 0]),
    ("seeded", "untimed", [212, 214, 0, 0, 233, 240]),
    ("seeded", "untimed", [209.5, 213, 0, 0, 300, 241]),
]
START, END = 1, 5  # samples 480 to 2400


def path(values, area):
    left, top, width, height, lo, hi = area
    k = len(values)
    steps = f32(max(k - 1, 1))
    out = ""
    pen = False
    for i, v in enumerate(values):
        v = f32(v)
        if v <= 0:
            pen = False
            continue
        x = f32(left + f32(f32(i * width) / steps))
        y = f32(top + f32(f32(f32(hi - v) * height) / f32(hi - lo)))
        out += ("L" if pen else "M") + "%.2f,%.2f" % (x, y)
        pen = True
    return out


def main():
    window = [v for _, _, t in OBSERVATIONS for v in t[START:END] if f32(v) > 0]
    smallest, largest = min(window), max(window)
    pad = max(f32(f32(0.08) * f32(largest - smallest)), 5.0)
    lo = max(f32(smallest - pad), 0.0)
    hi = f32(largest + pad)

    out = (
        '<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="674" viewBox="0 0 1280 674">'
        "<style>text{font-family:system-ui,sans-serif;fill:#202124}.grid{stroke:#d8dde3;stroke-width:1}"
        ".axis{stroke:#59636e;stroke-width:1.2}.timed{stroke:#e66a00;fill:none}"
        ".untimed{stroke:#1769aa;fill:none;stroke-dasharray:7 5}</style>"
        '<rect width="100%" height="100%" fill="white"/>'
        '<text x="90" y="25" font-size="18">Pitch-only study: t.bin timing (solid orange) vs score '
        "timing (dashed blue)</text>"
    )
    for p, randomness in enumerate(["default", "seeded"]):
        top, bottom = 48 + 324 * p, 308 + 324 * p
        out += '<text x="90" y="%s" font-size="15">%s random node</text>' % (
            shortest(36 + 324 * p), randomness)
        out += '<line class="axis" x1="90" y1="%s" x2="1250" y2="%s"/>' % (bottom, bottom)
        out += '<line class="axis" x1="90" y1="%s" x2="90" y2="%s"/>' % (top, bottom)
        for i in range(5):
            y = f32(top + f32(f32(i * 0.25) * 260))
            label = f32(hi - f32(f32(f32(hi - lo) * i) * f32(0.25)))
            out += '<line class="grid" x1="90" y1="%s" x2="1250" y2="%s"/>' % (shortest(y), shortest(y))
            out += '<text x="8" y="%s" font-size="12">%.0f Hz</text>' % (shortest(f32(y + 4)), label)
        area = (90, top, 1160, 260, lo, hi)
        mine = [(t, track) for r, t, track in OBSERVATIONS if r == randomness]
        for timing, track in mine:
            out += '<path class="%s" stroke-opacity="0.22" stroke-width="1" d="%s"/>' % (
                timing, path(track[START:END], area))
        for timing in ["timed", "untimed"]:
            tracks = [track for t, track in mine if t == timing]
            mean = []
            for frame in range(START, END):
                total = 0.0
                for track in tracks:
                    total = f32(total + f32(track[frame]))
                mean.append(f32(total / len(tracks)))
            out += '<path class="%s" stroke-width="2.6" d="%s"/>' % (timing, path(mean, area))
    out += "</svg>"
    sys.stdout.write(out)


main()
