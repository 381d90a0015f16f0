#!/usr/bin/env bash
# Reruns, live, what notation.sh recorded of one fixed document: exports it
# with im_export_convert as MIDI and MusicXML (the files committed), checks
# the MusicXML with xmllint, and checks that mscore3, and musicxml2ly with
# lilypond, play the document's notes: each note's part, start, key and
# length (within the reader's known gap), and the lyrics where the reader
# keeps them. Exit 77 (skipped) when a program is not installed, 1 (failed)
# on CI.
#   notation_check.sh IM_EXPORT_CONVERT NAME
set -euo pipefail
convert=${1:?usage: notation_check.sh IM_EXPORT_CONVERT NAME}
name=${2:?usage: notation_check.sh IM_EXPORT_CONVERT NAME}
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../../editor/im_export/tests/data/notation/roundtrip"
# shellcheck source=need_programs.sh
. "$here/need_programs.sh"
need_programs lilypond musicxml2ly mscore3 xmllint midicsv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"
cd "$work"
"$convert" "$here/$name.json" "$name.mid"
"$convert" "$here/$name.json" "$name.musicxml"
report=$(xmllint --noout --nonet "$name.musicxml" 2>&1) && [[ -z "$report" ]] ||
  { echo "interop: xmllint: $report" >&2; exit 1; }
mscore3 -o "$name.mid.mscore3.mid" "$name.mid" >/dev/null 2>&1
mscore3 -o "$name.musicxml.mscore3.mid" "$name.musicxml" >/dev/null 2>&1
musicxml2ly --midi -o "$name.musicxml2ly.ly" "$name.musicxml" >/dev/null 2>&1
status=0
for file in "$name.mid" "$name.musicxml" "$name.musicxml2ly.ly"; do
  if ! cmp -s "$data/$file" "$file"; then
    diff -u "$data/$file" "$file" >&2 || true
    echo "interop: $file differs from the committed one; run generate.sh again" >&2
    status=1
  fi
done
# musicxml2ly writes each note's own value, never a scaled one ("c4*3").
if grep -nE "[a-gr](is|es)*[',]*[0-9]+\.*\*[0-9]" "$name.musicxml2ly.ly" >&2; then
  echo "interop: musicxml2ly scales written values of $name.musicxml" >&2
  status=1
fi
# lilypond plays musicxml2ly's score with its MIDI block switched on (the
# score of --midi shortens every note by \articulate).
musicxml2ly -o "$name.played.ly" "$name.musicxml" >/dev/null 2>&1
sed -i 's/^\( *\)% *\\midi /\1\\midi /' "$name.played.ly"
lilypond -s -o "$name" "$name.played.ly"
mv "$name.midi" "$name.lilypond.mid"

# What a reader plays, against our own MIDI of the document: every note in
# its part at its start with its key, its length within the reader's known
# gap (MuseScore ends each note up to a tick early), and, where the reader
# keeps them, the lyrics in order (but the continuation marks).
heard() { midicsv "$1" | awk -f "$here/heard.awk"; }
notes() { heard "$1" | grep -v '^lyric' | sort -n -k1,1 -k3,3 -k2,2; }
words() { heard "$1" | sed -n 's/^lyric //p'; }
notes "$name.mid" >expected.notes
check() { # READING GAP LYRICS
  notes "$1" | awk -v gap="$2" '
    NR == FNR { want[$1 " " $2 " " $3] = $4; next }
    { key = $1 " " $2 " " $3
      if ((key in want) && $4 <= want[key] && want[key] - $4 <= gap) { $4 = want[key] }
      print }' expected.notes - >"$1.notes"
  if ! diff -u expected.notes "$1.notes" >&2; then
    echo "interop: $1 plays other notes than $name (gap $2)" >&2
    status=1
  fi
  # Our MIDI sings a continuation as "-" or "+"; the MusicXML writes none.
  if [[ "$3" == lyrics ]] && ! diff -u <(words "$name.mid" | grep -avxE '[-+]') <(words "$1") >&2; then
    echo "interop: $1 sings other words than $name" >&2
    status=1
  fi
}
check "$name.mid.mscore3.mid" 1 no
check "$name.musicxml.mscore3.mid" 1 no
check "$name.lilypond.mid" 0 lyrics
exit $status
