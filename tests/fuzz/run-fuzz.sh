#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own build directory and
# runs them at once, each for a while: the speed threshold's parsers, the recovery record parser,
# the helper's protocol, the helper's command line.
# Usage: tests/fuzz/run-fuzz.sh [seconds per target, default 30]
#        tests/fuzz/run-fuzz.sh build     (only builds them)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
build=${KORVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON -DKORVANE_BUILD_UI=OFF -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$build" --target korvane_threshold_fuzz korvane_record_fuzz korvane_protocol_fuzz \
  korvane_invocation_fuzz

[ "$seconds" != build ] || exit 0

fuzz() {  # name: runs the target; its chatter in its log, findings (crash-*, timeout-*) beside it
  local name=$1 corpus seeds status=0
  corpus=$(mktemp -d /var/tmp/korvane-fuzz-corpus-XXXXXX)
  seeds="$here/tests/fuzz/seeds"
  [ "$name" = threshold ] || seeds="$here/tests/fuzz/seeds-$name"
  "$build/tests/fuzz/korvane_${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -max_len=$([ "$name" = record ] && echo 65536 || echo 4096) -print_final_stats=1 \
    -artifact_prefix="$build/$name-" "$corpus" "$seeds" >"$build/$name-fuzz.log" 2>&1 || status=$?
  rm -rf "$corpus"
  return "$status"
}
names=(threshold record protocol invocation)
pids=()
for name in "${names[@]}"; do
  fuzz "$name" &
  pids+=($!)
done
status=0
for i in "${!names[@]}"; do
  name=${names[$i]} log="$build/${names[$i]}-fuzz.log"
  if wait "${pids[$i]}"; then
    echo "--- $name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
  else
    status=1
    echo "--- $name: FAILED (log: $log)"
    grep -A40 -m1 -E '^==[0-9]+==|ERROR: libFuzzer|SUMMARY' "$log" | head -60
  fi
done
exit $status
