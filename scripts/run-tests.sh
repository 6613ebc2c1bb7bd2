#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Korvane and runs the whole test suite: unit, UI and
# end-to-end tests; the unit and UI tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
# the threaded engine tests under ThreadSanitizer; a short fuzzing run of the parsers (profile,
# numbers, recovery records, the helper protocol).
# Tests that need loop devices and mounts run as root and skip, saying why, elsewhere. As root it
# needs no sudo; install-deps.sh uses sudo only for a user who is not root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/install-deps.sh
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: the tests that need loop devices, mounts or a chroot will skip (run with sudo)."
fi

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/korvane-xdg-XXXXXX)}
chmod 0700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
failed=()

phase() { echo; echo "=== $* ==="; }

phase "build (RelWithDebInfo)"
cmake --preset default -DKORVANE_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"
phase "unit, UI and end-to-end tests"
ctest --test-dir build --output-on-failure -j "$jobs" -LE stress || failed+=("tests")

phase "build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake --preset asan -DKORVANE_BUILD_UI=ON >/dev/null
cmake --build --preset asan -j "$jobs" --target korvane_engine_tests korvane_ui_tests
phase "unit and UI tests under ASan + UBSan"
# The tables of whole drives repeat one code path over the kernel's and FUSE's: they ran above,
# and under the sanitizers they would only add minutes.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L "unit|ui" \
  -E "VerifyTable|CapacityTable.VerdictRealSize|ScanWalksPastTwoGibibytes" || failed+=("asan")

phase "build (ThreadSanitizer, engine)"
cmake --preset tsan -DKORVANE_BUILD_UI=OFF >/dev/null
cmake --build --preset tsan -j "$jobs" --target korvane_engine_tests
phase "threaded engine tests under TSan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L unit -R Threaded || failed+=("tsan")

if [ -x tests/fuzz/run-fuzz.sh ]; then
  phase "fuzzing the profile reader, the number parser, the record parser and the protocol reader"
  tests/fuzz/run-fuzz.sh 15 || failed+=("fuzz")
fi

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test phases passed."
