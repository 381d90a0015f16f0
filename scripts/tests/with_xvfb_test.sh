#!/usr/bin/env bash
# A private display keeps what one short-lived client left on it: the
# server must not reset when its last client goes, or a client that is
# still connecting then (an editor's window start beside a test's xdotool
# polls) loses its connection.
set -euo pipefail
WITH_XVFB="$(cd "$(dirname "$0")/.." && pwd)/with-xvfb"

# The first client sets a property on the root window and exits; a second
# one, started after it, reads it back from the same server.
got=$("$WITH_XVFB" --own bash -c '
  xprop -root -f _VELMORA_PROBE 8s -set _VELMORA_PROBE kept
  xprop -root _VELMORA_PROBE' 2>&1) || true
if [ "$got" = '_VELMORA_PROBE(STRING) = "kept"' ]; then
  echo "ok   the root window keeps a property after its client exits"
else
  echo "FAIL the root window lost the property of a client that exited: $got"
  exit 1
fi
