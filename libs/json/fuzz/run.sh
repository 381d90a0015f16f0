#!/usr/bin/env bash
# Builds the JSON parser's libFuzzer target with clang and runs it from the
# seed corpus for a number of seconds (default 30). The corpus in the source
# tree is only read; new inputs go to a scratch folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-30}"
out="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
mkdir -p "$out/corpus"

srcs=("$here/fuzz_parse.cpp" "$root"/libs/json/src/*.cpp
      "$root/libs/base/src/unicode.cpp" "$root/libs/base/src/escape.cpp"
      "$root/libs/base/src/float_text.cpp" "$root"/libs/base/src/generated/*.cpp
      "$root/libs/plugin_protocol/src/response.cpp" "$root/libs/plugin_protocol/src/control.cpp"
      "$root/libs/plugin_protocol/src/error.cpp")
clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -isystem "$here/compat" -I"$root/libs/json/include" -I"$root/libs/json/src" \
  -I"$root/libs/base/include" -I"$root/libs/base/src" \
  -I"$root/libs/plugin_protocol/include" -I"$root/libs/toml/include" \
  "${srcs[@]}" -lfmt -o "$out/fuzz_json_parse"

cp "$here"/corpus/* "$out/corpus/"
"$out/fuzz_json_parse" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" 2>&1 | tail -n 12
