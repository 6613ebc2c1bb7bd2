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
started=$SECONDS
timings=()

phase() {
  [ ${#timings[@]} -eq 0 ] || timings[-1]+=" $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
  timings+=("$*:")
  echo; echo "=== $* ($(date -u +%H:%M:%S)) ==="
}
# The tests that failed in a phase, named again at the end where a short log still shows them.
failures() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] && sed "s|^|  $2: |" "$list"
  return 0
}

# These machines are shared: a test that fails is run again alone, once. It passes the phase only
# if it then passes, and the end of the log names it either way.
flaky=()
run_ctest() {
  local dir=$1 name=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" && return 0
  local first
  first=$(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
  echo "--- $name: running the failed tests again, one at a time: $first"
  ctest --test-dir "$dir" --output-on-failure --rerun-failed "$@" || return 1
  flaky+=("$name: $first")
}

phase "build (RelWithDebInfo)"
cmake --preset default -DKORVANE_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"
phase "unit, UI and end-to-end tests"
run_ctest build tests -LE stress || failed+=("tests")

phase "build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake --preset asan -DKORVANE_BUILD_UI=ON >/dev/null
cmake --build --preset asan -j "$jobs" --target korvane_engine_tests korvane_ui_tests
phase "unit and UI tests under ASan + UBSan"
# The tables of whole drives repeat one code path over the kernel's and FUSE's, the throttled
# fault walk waits on its drive and the crash-point table reruns one helper: they ran above, and
# under the sanitizers they would only add minutes (the emulated crash table stays).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan asan -L "unit|ui" \
  -E "VerifyTable|CapacityTable.VerdictRealSize|ScanWalksPastTwoGibibytes|FaultsAtChosenMebibytes|EveryCrashPointEndsWithEveryMiBInPlace" \
  || failed+=("asan")

phase "build (ThreadSanitizer, engine)"
cmake --preset tsan -DKORVANE_BUILD_UI=OFF >/dev/null
cmake --build --preset tsan -j "$jobs" --target korvane_engine_tests
phase "threaded engine tests under TSan"
# The walk past 2 GiB is the same threads over more steps, a minute under TSan: it ran above.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest build-tsan tsan -L unit -R Threaded -E ScanWalksPastTwoGibibytes || failed+=("tsan")

if [ -x tests/fuzz/run-fuzz.sh ]; then
  phase "fuzzing the profile reader, the number parser, the record parser and the protocol reader"
  tests/fuzz/run-fuzz.sh 15 || failed+=("fuzz")
fi

phase "end"
echo
printf '%s\n' "${timings[@]::${#timings[@]}-1}"
echo "all phases: $((SECONDS - started)) s"
if [ ${#flaky[@]} -gt 0 ]; then
  echo "Failed once, then passed alone:"
  printf '  %s\n' "${flaky[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed tests:"
  for f in "${failed[@]}"; do
    case $f in
      tests) failures build "$f" ;;
      asan) failures build-asan "$f" ;;
      tsan) failures build-tsan "$f" ;;
    esac
  done
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test phases passed."
