#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own build directory and
# runs each for a while: the speed threshold's parsers, the recovery record parser, the helper's
# protocol, the helper's command line. Usage: tests/fuzz/run-fuzz.sh [seconds per target, default 30]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
build=${KORVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON -DKORVANE_BUILD_UI=OFF -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$build" --target korvane_threshold_fuzz korvane_record_fuzz korvane_protocol_fuzz \
  korvane_invocation_fuzz

status=0
for name in threshold record protocol invocation; do
  corpus=$(mktemp -d /var/tmp/korvane-fuzz-corpus-XXXXXX)
  seeds="$here/tests/fuzz/seeds"
  [ "$name" = threshold ] || seeds="$here/tests/fuzz/seeds-$name"
  log="$build/$name-fuzz.log"
  # Findings (crash-*, timeout-*) land in the build directory; the run's chatter in its log.
  if "$build/tests/fuzz/korvane_${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -max_len=$([ "$name" = record ] && echo 65536 || echo 4096) -print_final_stats=1 \
    -artifact_prefix="$build/$name-" "$corpus" "$seeds" >"$log" 2>&1; then
    echo "--- $name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
  else
    status=1
    echo "--- $name: FAILED (log: $log)"
    grep -A40 -m1 -E '^==[0-9]+==|ERROR: libFuzzer|SUMMARY' "$log" | head -60
  fi
  rm -rf "$corpus"
done
exit $status
