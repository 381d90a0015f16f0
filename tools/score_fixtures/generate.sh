#!/usr/bin/env bash
# Writes the MIDI fixtures of editor/im_export/tests/data/midi/ with programs
# of other makers, and the readings those programs make of our exports. Run by
# hand, once, after
#   apt-get install midicsv abcmidi python3-mido
# (Debian bookworm: midicsv 1.1, abcmidi 20230208, python3-mido 1.2.10), from
# a build that has `im_export_convert` (any build with the tools):
#   tools/score_fixtures/generate.sh BUILD_DIR
# When the notation programs are installed too (scripts/bootstrap installs
# them, and midicsv and abcmidi),
#   apt-get install lilypond musescore3 libxml2-utils
# (lilypond 2.24.1 with musicxml2ly, musescore3 3.2.3 as mscore3, xmllint), it
# also writes editor/im_export/tests/data/notation/ (notation.sh); without
# them that folder is left as committed.
# Its results are committed; the build never runs it. Every file written is
# named in MANIFEST with the program that wrote it and its source.
set -euo pipefail
build=${1:?usage: generate.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../editor/im_export/tests/data/midi"
convert="$build/tools/im_export_convert"
for program in abc2midi midi2abc midicsv csvmidi "$convert"; do
  command -v "$program" >/dev/null || { echo "generate.sh: $program is missing" >&2; exit 1; }
done
python=/usr/bin/python3
"$python" -c 'import mido' || { echo "generate.sh: python3-mido is missing" >&2; exit 1; }

version() { dpkg-query -W -f='${Version}' "$1"; }
abc="abcmidi $(version abcmidi)"
csv="midicsv $(version midicsv)"
mido="python3-mido $(version python3-mido)"

rm -rf "$out"
mkdir -p "$out/roundtrip"
manifest="$out/MANIFEST"
{
  echo "# Written by tools/score_fixtures/generate.sh; each line: file, program, source."
  echo "# Every .mid has beside it its midicsv dump (.mid.csv), written by $csv."
} >"$manifest"
note() { echo "$1: $2, from $3" >>"$manifest"; }

abc2midi "$here/tune.abc" 1 -o "$out/abc2midi_tune.mid" >/dev/null
note abc2midi_tune.mid "$abc (abc2midi)" tools/score_fixtures/tune.abc
# Karaoke files as abc2midi writes them: a repeat played out, and syllables
# held over several notes.
# Tunes whose first track, without notes, holds abc2midi's label "note
# track": three voices entering after rests, the bass without words; a
# melody with chord symbols (abc2midi's accompaniment tracks); and that tune
# without words.
for name in karaoke_repeat karaoke_melisma trio_after_rests chord_tune chord_tune_no_words; do
  abc2midi "$here/$name.abc" 1 -o "$out/abc2midi_$name.mid" >/dev/null
  note "abc2midi_$name.mid" "$abc (abc2midi)" "tools/score_fixtures/$name.abc"
done

"$python" "$here/near_bars.py" "$out"
for ppq in 96 192 384 960; do
  note "near_bars_$ppq.mid" "$mido" tools/score_fixtures/near_bars.py
done

for name in smpte lyric_and_text karaoke performance; do
  csvmidi "$here/$name.csv" "$out/csvmidi_$name.mid"
  note "csvmidi_$name.mid" "$csv (csvmidi)" "tools/score_fixtures/$name.csv"
done

# Written by hand in the manner of LilyPond's and MuseScore's MIDI, with what
# those programs do not write here (a tempo in a second track, lyrics in
# MuseScore's MIDI). Their own files of the same songs are in
# tests/data/notation/ (notation.sh).
"$python" "$here/styled_midi.py" "$out"
note lilypond_style_song.mid "written by hand (styled_midi.py) in the manner of lilypond" \
  tools/score_fixtures/lilypond_style_song.ly
note mscore_style_song.mid "written by hand (styled_midi.py) in the manner of mscore3" \
  tools/score_fixtures/mscore_style_song.musicxml

# MusicXML written by hand in the manner of MuseScore's export (their own
# MANIFEST); mscore3's rewrites of the sources in musicxml/ are in
# tests/data/notation/.
mkdir -p "$out/../musicxml"
"$python" "$here/styled_musicxml.py" "$out/../musicxml"

# Our exports, and what the other programs read in them.
for name in example song; do
  "$convert" "$here/$name.json" "$out/roundtrip/$name.mid"
  note "roundtrip/$name.mid" "im_export_convert" "tools/score_fixtures/$name.json"
  (cd "$out/roundtrip" && midi2abc -f "$name.mid" -o "$name.midi2abc.abc" >/dev/null)
  note "roundtrip/$name.midi2abc.abc" "$abc (midi2abc)" "roundtrip/$name.mid"
done

cd "$out"
for file in *.mid roundtrip/*.mid; do
  midicsv "$file" "$file.csv"
done

cd "$here"
if command -v lilypond >/dev/null && command -v musicxml2ly >/dev/null &&
  command -v mscore3 >/dev/null && command -v xmllint >/dev/null; then
  "$here/notation.sh" "$convert"
else
  echo "generate.sh: lilypond, musicxml2ly, mscore3 or xmllint is missing;" \
    "tests/data/notation/ is left as committed" >&2
fi
