#!/usr/bin/python3
"""Writes two MIDI files by hand in the manner of two other programs'
exports, with no MIDI library, for editor/im_export/tests/data/midi/:

  lilypond_style_song.mid, as LilyPond 2.24 writes a score of two staves
  (lilypond_style_song.ly beside this script is the score it stands for):
  format 1 at 384 per quarter; a first track holding only the meter and
  the tempo changes of the score (96, 120 at bar 3, 80 at bar 4); one
  track per staff, named after it, with its own copy of the meter, note
  offs as 8n with velocity 0 and no running status. The melody staff
  carries the \\addlyrics syllables as Lyric events just before each note
  on, hyphenated syllables ending in "-". The bass staff holds a \\tempo of
  its own (60 at bar 2), which a format-1 reader must ignore because the
  first track has tempo events.

  mscore_style_song.mid, as MuseScore 3 exports a song of voice and piano
  (mscore_style_song.musicxml beside this script is the score it stands
  for): format 1 at 480 per quarter; the first track holds the tempo and
  the meter and then the voice part; each part track starts with its name,
  a program change and the controllers for volume, pan, reverb and chorus;
  notes run with running status and end as Note On with velocity 0; the
  voice's lyrics are Lyric events at their notes' starts.

Usage: styled_midi.py OUT_DIR
"""

import os
import sys


def quantity(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(groups))


def meta(kind, data):
    return bytes([0xFF, kind]) + quantity(len(data)) + data


def text(kind, value):
    return meta(kind, value.encode("utf-8"))


def tempo(bpm):
    micros = round(60_000_000 / bpm)
    return meta(0x51, micros.to_bytes(3, "big"))


def meter(beats, power):
    return meta(0x58, bytes([beats, power, 24, 8]))


def track(events, running_status=False):
    """events: (tick, order, bytes); sorted by tick, then order."""
    body = bytearray()
    now = 0
    status = None
    for tick, _, data in sorted(events, key=lambda e: (e[0], e[1])):
        body += quantity(tick - now)
        now = tick
        if running_status and data[0] < 0xF0 and data[0] == status:
            body += data[1:]
        else:
            body += data
            status = data[0] if data[0] < 0xF0 else None
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + len(body).to_bytes(4, "big") + bytes(body)


def smf(ppq, tracks):
    header = b"MThd" + (6).to_bytes(4, "big")
    header += (1).to_bytes(2, "big") + len(tracks).to_bytes(2, "big") + ppq.to_bytes(2, "big")
    return header + b"".join(tracks)


def lilypond_style():
    ppq = 384
    bar = 4 * ppq
    q = ppq
    control = [
        (0, 0, meter(4, 2)),
        (0, 1, tempo(96)),
        (2 * bar, 1, tempo(120)),
        (3 * bar, 1, tempo(80)),
    ]
    # Melody: (start, length, key, syllable)
    melody = [
        (0, q, 67, "Xin"), (q, q, 69, "chào"), (2 * q, 2 * q, 71, "cà-"),
        (bar, q, 72, "phê"), (bar + q, q, 71, "sữa"), (bar + 2 * q, 2 * q, 69, "đá"),
        (2 * bar, 2 * q, 67, "mùa"), (2 * bar + 2 * q, 2 * q, 64, "xuân"),
        (3 * bar, q, 62, "Hà"), (3 * bar + q, q, 64, "Nội"), (3 * bar + 2 * q, 2 * q, 67, "ơi"),
    ]
    voice = [(0, 0, text(0x03, "melodie")), (0, 1, text(0x04, "voice")), (0, 2, meter(4, 2))]
    for start, length, key, syllable in melody:
        voice.append((start, 3, text(0x05, syllable)))
        voice.append((start, 4, bytes([0x90, key, 90])))
        voice.append((start + length, -1, bytes([0x80, key, 0])))
    bass = [
        (0, 0, text(0x03, "bas")),
        (0, 1, text(0x04, "cello")),
        (0, 2, meter(4, 2)),
        (bar, 2, tempo(60)),
    ]
    for i, key in enumerate([43, 48, 40, 43, 36, 40, 38, 43]):
        start = i * 2 * q
        bass.append((start, 4, bytes([0x91, key, 80])))
        bass.append((start + 2 * q, -1, bytes([0x81, key, 0])))
    return smf(ppq, [track(control), track(voice), track(bass)])


def mscore_style():
    ppq = 480
    q = ppq
    bar = 3 * q

    def part_start(channel, name, program):
        c = 0xB0 | channel
        return [
            (0, 1, text(0x03, name)),
            (0, 2, bytes([0xC0 | channel, program])),
            (0, 3, bytes([c, 7, 100])),
            (0, 3, bytes([c, 10, 64])),
            (0, 3, bytes([c, 91, 0])),
            (0, 3, bytes([c, 93, 0])),
        ]

    voice = [(0, 0, meter(3, 2)), (0, 0, tempo(100))] + part_start(0, "Voice", 52)
    melody = [
        (0, q, 60, "Twin"), (q, q, 60, "kle"), (2 * q, q, 67, "twin"),
        (bar, q, 67, "kle"), (bar + q, 2 * q, 69, "lit"),
        (2 * bar, q, 69, "tle"), (2 * bar + q, 2 * q, 67, "star"),
    ]
    for start, length, key, syllable in melody:
        voice.append((start, 4, text(0x05, syllable)))
        voice.append((start, 5, bytes([0x90, key, 80])))
        voice.append((start + length, -1, bytes([0x90, key, 0])))
    piano = part_start(1, "Piano", 0)
    # A chord on one channel each bar: only the first of its keys that the
    # import places keeps its span; the others find it occupied.
    for i, keys in enumerate([(48, 52, 55), (53, 57, 60), (55, 59, 62)]):
        start = i * bar
        for key in keys:
            piano.append((start, 5, bytes([0x91, key, 80])))
        for key in keys:
            piano.append((start + bar, -1, bytes([0x91, key, 0])))
    return smf(ppq, [track(voice, True), track(piano, True)])


def main():
    out = sys.argv[1]
    for name, data in [("lilypond_style_song.mid", lilypond_style()),
                       ("mscore_style_song.mid", mscore_style())]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
