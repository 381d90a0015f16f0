#!/usr/bin/env bash
# Writes editor/im_export/tests/data/notation/ with the notation programs of
# Debian bookworm: lilypond's MIDI of a LilyPond score, MuseScore's MIDI and
# MusicXML of our hand-written MusicXML sources (musicxml/), and what
# musicxml2ly with lilypond, mscore3 and xmllint read in our own exports.
# Called by generate.sh when the programs are installed:
#   notation.sh IM_EXPORT_CONVERT
# mscore3 runs without a display (QT_QPA_PLATFORM=offscreen).
set -euo pipefail
convert=${1:?usage: notation.sh IM_EXPORT_CONVERT}
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../editor/im_export/tests/data/notation"
for program in lilypond musicxml2ly mscore3 xmllint midicsv "$convert"; do
  command -v "$program" >/dev/null || { echo "notation.sh: $program is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

version() { dpkg-query -W -f='${Version}' "$1"; }
lily="lilypond $(version lilypond)"
muse="musescore3 $(version musescore3)"
xml="libxml2-utils $(version libxml2-utils)"

rm -rf "$out"
mkdir -p "$out/roundtrip"
manifest="$out/MANIFEST"
{
  echo "# Written by tools/score_fixtures/notation.sh; each line: file, program, source."
  echo "# Every .mid has beside it its midicsv dump (.mid.csv), written by midicsv $(version midicsv)."
} >"$manifest"
note() { echo "$1: $2, from $3" >>"$manifest"; }

# mscore3 IN OUT, quiet unless it fails (it reports a missing score-instrument
# as an error and converts all the same).
muse_convert() {
  mscore3 -o "$2" "$1" >"$work/mscore3.log" 2>&1 || { cat "$work/mscore3.log" >&2; exit 1; }
  [[ -s "$2" ]] || { echo "notation.sh: mscore3 wrote no $2" >&2; exit 1; }
}

# Two staves with tempo changes and Vietnamese lyrics.
lilypond -s -o "$work/lilypond_song" "$here/lilypond_style_song.ly"
mv "$work/lilypond_song.midi" "$out/lilypond_song.mid"
note lilypond_song.mid "$lily (lilypond)" tools/score_fixtures/lilypond_style_song.ly

# Voice plus piano, exported as MIDI by MuseScore.
muse_convert "$here/mscore_style_song.musicxml" "$out/mscore3_song.mid"
note mscore3_song.mid "$muse (mscore3 -o)" tools/score_fixtures/mscore_style_song.musicxml

# One MusicXML source per feature, rewritten in MuseScore's style and played
# out by MuseScore as MIDI. The repeats must be in that MIDI: it holds more
# notes than the score writes.
repeats="voltas two_volta_sections dc_al_fine ds_al_coda repeat_times_3"
for source in "$here"/musicxml/*.musicxml; do
  name=$(basename "$source" .musicxml)
  muse_convert "$source" "$out/mscore3_$name.musicxml"
  note "mscore3_$name.musicxml" "$muse (mscore3 -o)" "tools/score_fixtures/musicxml/$name.musicxml"
  muse_convert "$source" "$out/mscore3_$name.mid"
  note "mscore3_$name.mid" "$muse (mscore3 -o)" "tools/score_fixtures/musicxml/$name.musicxml"
  if [[ " $repeats " == *" $name "* ]]; then
    written=$(grep -c '<pitch>' "$source")
    played=$(midicsv "$out/mscore3_$name.mid" | grep -ac 'Note_on_c, [0-9]*, [0-9]*, [1-9]')
    if ((played <= written)); then
      echo "notation.sh: mscore3's MIDI of $name lacks the repeats ($played notes)" >&2
      exit 1
    fi
  fi
done

# MuseScore's two voices, hand-edited: the second voice loses its closing
# forward in every measure.
sed '/<forward>/,/<\/forward>/d' "$out/mscore3_two_voices.musicxml" \
  >"$out/mscore3_two_voices_no_forward.musicxml"
if grep -q '<forward>' "$out/mscore3_two_voices_no_forward.musicxml" ||
  ! grep -q '<forward>' "$out/mscore3_two_voices.musicxml"; then
  echo "notation.sh: the forward edit of mscore3_two_voices.musicxml failed" >&2
  exit 1
fi
note mscore3_two_voices_no_forward.musicxml "hand-edited (sed: forward deleted)" \
  mscore3_two_voices.musicxml

# Our exports, and what the other programs read in them.
for name in example song; do
  for ext in mid musicxml; do
    "$convert" "$here/$name.json" "$out/roundtrip/$name.$ext"
    note "roundtrip/$name.$ext" im_export_convert "tools/score_fixtures/$name.json"
  done
  report=$(xmllint --noout --nonet "$out/roundtrip/$name.musicxml" 2>&1) || {
    echo "notation.sh: xmllint refuses roundtrip/$name.musicxml: $report" >&2
    exit 1
  }
  [[ -z "$report" ]] || { echo "notation.sh: xmllint: $report" >&2; exit 1; }
  echo "roundtrip/$name.musicxml: read by $xml (xmllint --noout --nonet), no output, exit 0" \
    >>"$manifest"

  # Run where the file is: musicxml2ly names its input in the .ly it writes.
  (cd "$out/roundtrip" &&
    musicxml2ly --midi -o "$name.musicxml2ly.ly" "$name.musicxml" >"$work/musicxml2ly.log" 2>&1) ||
    { cat "$work/musicxml2ly.log" >&2; exit 1; }
  note "roundtrip/$name.musicxml2ly.ly" "$lily (musicxml2ly --midi)" "roundtrip/$name.musicxml"
  lilypond -s -o "$work/$name" "$out/roundtrip/$name.musicxml2ly.ly"
  mv "$work/$name.midi" "$out/roundtrip/$name.lilypond.mid"
  note "roundtrip/$name.lilypond.mid" "$lily (lilypond)" "roundtrip/$name.musicxml2ly.ly"

  muse_convert "$out/roundtrip/$name.mid" "$out/roundtrip/$name.mid.mscore3.mid"
  note "roundtrip/$name.mid.mscore3.mid" "$muse (mscore3 -o)" "roundtrip/$name.mid"
  muse_convert "$out/roundtrip/$name.musicxml" "$out/roundtrip/$name.musicxml.mscore3.mid"
  note "roundtrip/$name.musicxml.mscore3.mid" "$muse (mscore3 -o)" "roundtrip/$name.musicxml"
done

cd "$out"
for file in *.mid roundtrip/*.mid; do
  midicsv "$file" "$file.csv"
done
