#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Korvane and runs the whole test suite: unit, UI and
# end-to-end tests; the unit and UI tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
# the threaded engine tests under ThreadSanitizer; a short fuzzing run of the parsers (profile,
# numbers, recovery records, the helper protocol).
# Tests that need loop devices and mounts run as root and skip, saying why, elsewhere. As root it
# needs no sudo; install-deps.sh uses sudo only for a user who is not root.
# The sanitizer and fuzzing trees are built at low priority while the first tests run (many of
# them wait on throttled drives and windows). A test that fails fails its phase; the end of the
# output names each failed test with the lines of its log that say why.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/install-deps.sh
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: the tests that need loop devices, mounts or a chroot will skip (run with sudo)."
fi

# One compiler cache for the three build trees, the fuzzing tree and every clone: paths inside
# the clone are hashed relative to it and the build folder is not hashed, so a clone in another
# folder hits the same entries (their debug information may name the first clone's folder).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/korvane-xdg-XXXXXX)}
chmod 0700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
logs="$here/build/run-tests"
failed=()  # phase names
started=$SECONDS
timings=()

phase() {
  [ ${#timings[@]} -eq 0 ] || timings[-1]+=" $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
  timings+=("$*:")
  echo
  echo "=== $* ($(date -u +%H:%M:%S)) ==="
}

# ctest in a tree; its console output is kept for the summary at the end.
run_ctest() {  # tree phase-name ctest-args...
  local dir=$1 name=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$logs/$name.ctest"
}

# The log of one test as ctest kept it: the lines between "Output:" and "<end of output>".
test_output() {  # tree test-name
  awk -v name="$2" '
    !found && /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, "Test: ") + 6) == name { found = 1; next }
    found && !out && /^Output:$/ { out = 1; getline; next }
    out && /^<end of output>$/ { exit }
    out { print }' "$1/Testing/Temporary/LastTest.log"
}

# What says why: from the first line that matches `pattern` (a test's first failed assertion, a
# sanitizer's report, a compiler's error), else the last lines (an end-to-end test says FAIL last,
# after the logs it prints).
why_lines() {  # count pattern < log
  local text first
  text=$(cat)
  first=$(grep -n -m1 -E "$2" <<<"$text" | cut -d: -f1 || true)
  if [ -n "$first" ]; then
    tail -n +"$first" <<<"$text" | head -n "$1"
  else
    tail -n "$1" <<<"$text"
  fi
}
test_why=': Failure$|ERROR: [A-Za-z]*Sanitizer|runtime error:|ThreadSanitizer|WARNING: [A-Za-z]*Sanitizer'
log_why='error:|FAILED|ERROR|Sanitizer'

# The end: phase times, then every failure with its reason, all within the last 40 lines.
finish() {
  phase "end"
  echo
  printf '%s\n' "${timings[@]::${#timings[@]}-1}"
  echo "all phases: $((SECONDS - started)) s"
  if [ ${#failed[@]} -eq 0 ]; then
    echo "All test phases passed."
    exit 0
  fi
  # Items: "tree|phase|test" for a failed test, "log|phase|file" for a failed build or fuzz run.
  local items=() item kind where what lines tree line
  for f in "${failed[@]}"; do
    case $f in
      tests | asan | tsan)
        tree=build
        [ "$f" = asan ] && tree=build-asan
        [ "$f" = tsan ] && tree=build-tsan
        if [ -s "$tree/Testing/Temporary/LastTestsFailed.log" ]; then
          while IFS= read -r line; do items+=("$tree|$f|${line#*:}"); done \
            <"$tree/Testing/Temporary/LastTestsFailed.log"
        else
          items+=("log|$f|$logs/$f.ctest")
        fi
        ;;
      *) items+=("log|$f|$logs/$f.log") ;;
    esac
  done
  lines=$(((36 / ${#items[@]}) - 1))
  [ "$lines" -ge 1 ] || lines=1
  echo "Failed:"
  for item in "${items[@]}"; do
    IFS='|' read -r kind where what <<<"$item"
    if [ "$kind" = log ]; then
      echo "  $where (log: $what)"
      why_lines "$lines" "$log_why" <"$what" | sed 's/^/    /'
    else
      # ctest's line for it: the name, how it ended, its time.
      line=$(awk -v n="$what" '/Test +#[0-9]+: / && index($0, ": " n " ") { print; exit }' \
        "$logs/$where.ctest" | sed -e 's/^ *[0-9]*\/[0-9]* *//' -e 's/ \.\.\.*/ /')
      echo "  $where: ${line:-$what}"
      test_output "$kind" "$what" | why_lines "$lines" "$test_why" | sed 's/^/    /'
    fi
  done
  echo "FAILED: ${failed[*]} (logs: $logs)"
  exit 1
}

phase "build (RelWithDebInfo)"
cmake --preset default -DKORVANE_BUILD_UI=ON >/dev/null
mkdir -p "$logs"
if ! cmake --build --preset default -j "$jobs" 2>&1 | tee "$logs/build.log"; then
  failed+=(build)
  finish
fi

# The other trees, one after the other at low priority, while the first tests run; each says
# how its build ended in a .status file.
other_builds() {
  renice -n 19 -p "$BASHPID" >/dev/null
  ionice -c 2 -n 7 -p "$BASHPID" 2>/dev/null || true
  local status
  status=0
  { cmake --preset asan -DKORVANE_BUILD_UI=ON &&
    cmake --build --preset asan -j "$jobs" --target korvane_engine_tests korvane_ui_tests; } \
    >"$logs/asan-build.log" 2>&1 || status=$?
  echo "$status" >"$logs/asan-build.status"
  status=0
  { cmake --preset tsan -DKORVANE_BUILD_UI=OFF -DKORVANE_THREADED_TESTS_ONLY=ON &&
    cmake --build --preset tsan -j "$jobs" --target korvane_engine_tests; } \
    >"$logs/tsan-build.log" 2>&1 || status=$?
  echo "$status" >"$logs/tsan-build.status"
  # Built now, run in its phase (which finds it built, or builds it and shows why it cannot).
  [ ! -x tests/fuzz/run-fuzz.sh ] || tests/fuzz/run-fuzz.sh build >"$logs/fuzz-build.log" 2>&1 || true
}
rm -f "$logs"/*.status
other_builds &
builds_pid=$!

phase "unit, UI and end-to-end tests (the other trees building beside them)"
run_ctest build tests -LE stress || failed+=("tests")

phase "the rest of the sanitizer and fuzzing builds"
# The tests are done: what still builds gets the machine back (only root may lower a nice value;
# the processes forked later inherit it from ninja and the shell).
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }
for p in "$builds_pid" $(descendants "$builds_pid"); do
  renice -n 0 -p "$p" >/dev/null 2>&1 && ionice -c 2 -n 4 -p "$p" 2>/dev/null || true
done
wait "$builds_pid" || true
built() { [ "$(cat "$logs/$1-build.status" 2>/dev/null)" = 0 ]; }

phase "unit and UI tests under ASan + UBSan"
# The tables of whole drives repeat one code path over the kernel's and FUSE's, the throttled
# fault walk waits on its drive and the crash-point table reruns one helper: they ran above, and
# under the sanitizers they would only add minutes (the emulated crash table stays).
if built asan; then
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan asan -L "unit|ui" \
    -E "VerifyTable|CapacityTable.VerdictRealSize|ScanWalksPastTwoGibibytes|FaultsAtChosenMebibytes|EveryCrashPointEndsWithEveryMiBInPlace" \
    || failed+=("asan")
else
  failed+=("asan-build")
fi

phase "threaded engine tests under TSan"
# The walk past 2 GiB is the same threads over more steps, a minute under TSan: it ran above.
if built tsan; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest build-tsan tsan -L unit -R Threaded -E ScanWalksPastTwoGibibytes || failed+=("tsan")
else
  failed+=("tsan-build")
fi

if [ -x tests/fuzz/run-fuzz.sh ]; then
  phase "fuzzing the profile reader, the number parser, the record parser and the protocol reader"
  # The three targets at once, 22 s each: on two cores the 45 s of one after another.
  tests/fuzz/run-fuzz.sh 22 2>&1 | tee "$logs/fuzz.log" || failed+=("fuzz")
fi

finish
