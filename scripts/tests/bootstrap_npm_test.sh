#!/usr/bin/env bash
# The bootstrap's system-package step against stand-ins for apt-get,
# dpkg-query and id: an npm on the PATH is kept, a missing one is installed
# from Debian, and a Node.js that Debian's npm cannot join is named.
set -euo pipefail
BOOTSTRAP="$(cd "$(dirname "$0")/.." && pwd)/bootstrap"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

# setup CASE [npm] [node] [npm-install-fails]: a PATH of stand-ins and the
# few real tools the step uses.
setup() {
  local dir="$work/$1"
  shift
  mkdir -p "$dir/bin"
  for tool in bash grep cat mkdir env; do ln -s "$(command -v "$tool")" "$dir/bin/$tool"; done
  printf '#!/bin/bash\necho 0\n' > "$dir/bin/id"
  printf '#!/bin/bash\nprintf "install ok installed"\n' > "$dir/bin/dpkg-query"
  local refuse_npm=0
  for option in "$@"; do
    case $option in
      npm) printf '#!/bin/bash\necho 10.0.0\n' > "$dir/bin/npm" ;;
      node) printf '#!/bin/bash\necho v22.1.0\n' > "$dir/bin/node" ;;
      npm-install-fails) refuse_npm=1 ;;
    esac
  done
  cat > "$dir/bin/apt-get" <<STUB
#!/bin/bash
echo "\$*" >> "$dir/apt.log"
if [ "\$1" = install ] && [ "\${*: -1}" = npm ]; then
  [ $refuse_npm = 1 ] && exit 100
  printf '#!/bin/bash\\necho 9.2.0\\n' > "$dir/bin/npm"
  chmod +x "$dir/bin/npm"
fi
exit 0
STUB
  chmod +x "$dir/bin/"*
  touch "$dir/apt.log"
}

run() {  # run CASE: the step's exit code; its standard error in CASE/err
  local dir="$work/$1"
  set +e
  PATH="$dir/bin" VELMORA_BOOTSTRAP_STEPS=packages VELMORA_DEPS_DIR="$work/cache" \
    "$dir/bin/bash" "$BOOTSTRAP" 2> "$dir/err" > /dev/null
  local rc=$?
  set -e
  return $rc
}

setup present npm
check "an npm on the PATH is kept" run present
check "  and nothing is installed" test ! -s "$work/present/apt.log"

setup absent
check "a missing npm is installed from Debian" run absent
check "  through apt-get install npm" grep -q -- "install -y -qq --no-install-recommends npm" "$work/absent/apt.log"
check "  after the package lists were updated" grep -q "^update" "$work/absent/apt.log"

setup conflict node npm-install-fails
if run conflict; then rc=0; else rc=$?; fi
check "a Node.js that Debian's npm cannot join fails" test "$rc" = 1
check "  naming that Node.js and what to install" \
  grep -q "Debian's npm cannot be installed beside this machine's own Node.js (v22.1.0 at $work/conflict/bin/node): install the npm that comes with that Node.js" "$work/conflict/err"

[ "$failures" = 0 ]
