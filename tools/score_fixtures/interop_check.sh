#!/usr/bin/env bash
# Reruns, live, what generate.sh recorded of one fixed document: exports it
# with im_export_convert and checks that midicsv and midi2abc read today's
# file as they read the committed one. Exit 77 (skipped) when a program is
# not installed, 1 (failed) on CI.
#   interop_check.sh IM_EXPORT_CONVERT NAME
set -euo pipefail
convert=${1:?usage: interop_check.sh IM_EXPORT_CONVERT NAME}
name=${2:?usage: interop_check.sh IM_EXPORT_CONVERT NAME}
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../../editor/im_export/tests/data/midi/roundtrip"
# shellcheck source=need_programs.sh
. "$here/need_programs.sh"
need_programs midicsv midi2abc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$convert" "$here/$name.json" "$work/$name.mid"
midicsv "$work/$name.mid" "$work/$name.mid.csv"
(cd "$work" && midi2abc -f "$name.mid" -o "$name.midi2abc.abc" >/dev/null)
status=0
for reading in "$name.mid.csv" "$name.midi2abc.abc"; do
  if ! diff -u "$data/$reading" "$work/$reading"; then
    echo "interop: $reading differs from the committed reading; run generate.sh again" >&2
    status=1
  fi
done
exit $status
