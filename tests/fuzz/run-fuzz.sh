#!/usr/bin/env bash
# Builds the speed threshold's fuzz target with clang (libFuzzer, ASan, UBSan) in its own build
# directory and runs it for a while. Usage: tests/fuzz/run-fuzz.sh [seconds, default 30]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
build=${KORVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON -DKORVANE_BUILD_UI=OFF -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$build" --target korvane_threshold_fuzz

corpus=$(mktemp -d /var/tmp/korvane-fuzz-corpus-XXXXXX)
trap 'rm -rf "$corpus"' EXIT
# Findings (crash-*, timeout-*) land in the build directory.
"$build/tests/fuzz/korvane_threshold_fuzz" -max_total_time="$seconds" -timeout=10 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/" \
  "$corpus" "$here/tests/fuzz/seeds"
