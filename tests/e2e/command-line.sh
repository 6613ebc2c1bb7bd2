#!/usr/bin/env bash
# Korvane's command line, without a display: --help and --version print and end with 0 before
# any window (no display is needed, no work file is made); an unknown option, a PATH that does
# not exist or a second PATH is refused with status 2; Qt's own options reach Qt (a platform that
# does not exist makes Qt itself complain).
#   command-line.sh <Korvane executable>
set -uo pipefail
exe=$1
fail() { echo "FAIL: $*"; exit 1; }
run() {  # args...: sets out, status
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$exe" "$@" 2>&1)
  status=$?
}

run --help
[ "$status" -eq 0 ] && grep -q -- '--version' <<<"$out" && grep -q '^Usage: Korvane .*\[PATH\]' <<<"$out" ||
  fail "--help: status $status: $out"
run -h
[ "$status" -eq 0 ] && grep -q -- '--help' <<<"$out" || fail "-h: status $status"
run --version
[ "$status" -eq 0 ] && [ "$out" = "Korvane 1.0.0.1" ] || fail "--version: status $status: $out"
for bad in --bogus -x stray "/ /tmp"; do
  # shellcheck disable=SC2086 # "/ /tmp" is two PATHs
  run $bad
  [ "$status" -eq 2 ] || fail "$bad: status $status, not 2: $out"
  grep -q -- "Korvane --help" <<<"$out" || fail "$bad: no hint at --help: $out"
done
# Qt's options are Qt's: accepted here, then acted on by Qt.
run -platform offscreen --version
[ "$status" -eq 0 ] || fail "-platform with --version: status $status: $out"
run -platform korvane-no-such-platform
grep -q 'korvane-no-such-platform' <<<"$out" || fail "-platform did not reach Qt: $out"
echo "command line: --help, --version, refusals (2), Qt's -platform: as expected"
