#!/usr/bin/env bash
# Rewrites the golden pictures the window captures are compared with
# (editor/app/tests/e2e/goldens/): the central panel in each editor mode,
# cropped from the application gallery's whole-window scene. Run it from a
# test build after a change to what the window draws, look at the pictures,
# and commit them with that change:
#   tools/goldens/update.sh [BUILD_DIR]     (default build/test)
# It builds the end-to-end test program, then runs the capture test with
# VELMORA_UPDATE_GOLDENS set, which writes the crops instead of comparing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/test}
[ -f "$build/build.ninja" ] || { echo "update.sh: $build is not a configured build" >&2; exit 1; }
command -v compare >/dev/null || { echo "update.sh: ImageMagick is missing: run scripts/bootstrap" >&2; exit 1; }
cmake --build "$build" -j 3 --target velmora_app_e2e_tests
cd "$build"
VELMORA_UPDATE_GOLDENS=1 "$root/scripts/with-xvfb" \
  ctest -R '^velmora_app\.CentralCaptureE2e\.TheWholeWindowShowsTheFixtureInEachMode$' \
  -L e2e --output-on-failure
git -C "$root" status --short -- editor/app/tests/e2e/goldens
