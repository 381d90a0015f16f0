#!/usr/bin/env bash
# Reruns, live, what notation.sh recorded of one fixed document: exports it
# with im_export_convert as MIDI and MusicXML, checks the MusicXML with
# xmllint, and checks that mscore3, and musicxml2ly with lilypond, write
# today the MIDI files committed as their readings. Exit 77 (skipped) when a
# program is not installed, 1 (failed) on CI.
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
lilypond -s -o "$name" "$name.musicxml2ly.ly"
mv "$name.midi" "$name.lilypond.mid"
status=0
for file in "$name.mid" "$name.musicxml" "$name.musicxml2ly.ly"; do
  if ! cmp -s "$data/$file" "$file"; then
    diff -u "$data/$file" "$file" >&2 || true
    echo "interop: $file differs from the committed one; run generate.sh again" >&2
    status=1
  fi
done
for file in "$name.mid.mscore3.mid" "$name.musicxml.mscore3.mid" "$name.lilypond.mid"; do
  if ! diff -u <(midicsv "$data/$file") <(midicsv "$file") >&2; then
    echo "interop: $file differs from the committed reading; run generate.sh again" >&2
    status=1
  fi
done
exit $status
