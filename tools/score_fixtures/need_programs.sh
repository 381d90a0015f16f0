# Sourced by the live interop checks: need_programs PROGRAM... returns when
# every program is on the PATH. Otherwise it ends the check: with 1 (failed)
# on CI, where scripts/bootstrap installs them all (.ci/run sets CI=true),
# else with 77, which ctest reads as skipped, saying which one is missing.
need_programs() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null && continue
    if [[ "${CI:-}" == true ]]; then
      echo "interop: $program is not installed; on CI scripts/bootstrap installs it" >&2
      exit 1
    fi
    echo "interop: $program is not installed: skipped"
    exit 77
  done
}
