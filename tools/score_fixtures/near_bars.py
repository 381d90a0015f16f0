#!/usr/bin/python3
"""Writes near_bars_<ppq>.mid for 96, 192, 384 and 960 ticks per quarter note:
one track at 120 bpm in 4/4 with five quarter notes on channel 0, each
missing a bar line or its neighbour by a few ticks:

  1. starts 2 ticks after bar 2 (tick 4 * ppq + 2), a quarter long;
  2. follows it and ends 1 tick before the last beat of bar 2, where
  3. starts 2 ticks later (a gap of 2 ticks) and ends at bar 3;
  4. starts 10 ticks after the second beat of bar 3 and ends at its third;
  5. starts ppq / 64 + 1 ticks after bar 4 (just past the tolerance).

Usage: near_bars.py OUT_DIR
"""

import os
import sys

import mido


def notes(ppq):
    bar = 4 * ppq
    tol = max(ppq // 64, 2)
    return [
        (bar + 2, bar + 2 + ppq, 60, "one"),
        (bar + ppq + 2, 2 * bar - ppq - 1, 62, "two"),
        (2 * bar - ppq + 1, 2 * bar, 64, "three"),
        (2 * bar + ppq + 10, 2 * bar + 2 * ppq, 65, "four"),
        (3 * bar + tol + 1, 3 * bar + ppq, 67, "five"),
    ]


def write(out_dir, ppq):
    events = []  # (tick, order, message)
    for start, end, key, lyric in notes(ppq):
        events.append((start, 0, mido.MetaMessage("lyrics", text=lyric)))
        events.append((start, 1, mido.Message("note_on", note=key, velocity=90)))
        events.append((end, -1, mido.Message("note_off", note=key, velocity=0)))
    events.sort(key=lambda e: (e[0], e[1]))
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name=f"near bars {ppq}"))
    track.append(mido.MetaMessage("set_tempo", tempo=500000))
    track.append(mido.MetaMessage("time_signature", numerator=4, denominator=4))
    now = 0
    for tick, _, message in events:
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track"))
    midi = mido.MidiFile(type=0, ticks_per_beat=ppq)
    midi.tracks.append(track)
    midi.save(os.path.join(out_dir, f"near_bars_{ppq}.mid"))


def main():
    for ppq in (96, 192, 384, 960):
        write(sys.argv[1], ppq)


if __name__ == "__main__":
    main()
