#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Korvane's command line, without a display: --help and --version print and end with 0 before
# any window (no display is needed, no work file is made); an unknown option, a PATH that does
# not exist or a second PATH is refused with status 2; Qt's own options reach Qt (a platform that
# does not exist makes Qt itself complain). --version of both programs gives the name, the version
# and the licence.
#   KORVANE_VERSION=<CMake's project version> command-line.sh <Korvane executable> \
#     [<korvane-raw executable>]
set -uo pipefail
exe=$1
helper=${2:-}
: "${KORVANE_VERSION:?the version CMake gives}"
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
licence="Copyright (C) 2025-2026 The Korvane developers
License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
run --version
[ "$status" -eq 0 ] && [ "$out" = "Korvane $KORVANE_VERSION
$licence" ] || fail "--version: status $status: $out"
if [ -n "$helper" ]; then
  out=$("$helper" --version 2>&1)
  status=$?
  [ "$status" -eq 0 ] && [ "$out" = "korvane-raw $KORVANE_VERSION
$licence" ] || fail "korvane-raw --version: status $status: $out"
fi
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
both=""
[ -z "$helper" ] || both=" (and korvane-raw --version)"
echo "command line: --help, --version$both, refusals (2), Qt's -platform: as expected"
