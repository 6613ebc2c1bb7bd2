#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end smoke test: Korvane copied onto a throwaway ext4 drive and started from there, in a
# real window under Xvfb.
#   1. The hidden 32 MiB work file appears in the drive's root; each tab is photographed; Esc
#      closes the window; Korvane exits 0 and the work file is gone.
#   2. SIGTERM ends it the same way.
#   3. With a read-only left-over work file, "Init The File Failure..." shows; Enter dismisses
#      it; Korvane exits 1.
# Exit 77 (skipped) where no loop drive or virtual display can be made.
#   smoke.sh <Korvane executable> <directory for the screenshots>
set -euo pipefail
exe=$(readlink -f "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
. "$here/own-namespace.sh"
support="$here/../support/make-test-drive.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to attach and mount a loop drive"
for tool in Xvfb xdotool import losetup mkfs.ext4 chattr; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-e2e-XXXXXX)
mnt="" dev="" own=0
cleanup() {
  set +e
  xvfb_stop
  [ -n "$mnt" ] && chattr -i "$mnt/.~DiverTestTemp\$\$\$" 2>/dev/null
  if [ "$own" = 1 ]; then
    [ -n "$mnt" ] && umount "$mnt" 2>/dev/null
    [ -n "$dev" ] && losetup -d "$dev" 2>/dev/null
  elif [ -n "$mnt" ]; then
    "$support" remove "$mnt" >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -x "$support" ]; then
  read -r mnt dev < <("$support" make --fs ext4 --size 256M) || skip "no loop drive could be made"
else
  own=1
  truncate -s 256M "$work/drive.img"
  dev=$(losetup -f --show --direct-io=on "$work/drive.img" 2>/dev/null) ||
    skip "no loop device could be attached"
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$dev"
  mnt="$work/STICK"
  mkdir -p "$mnt"
  mount "$dev" "$mnt" || { mnt=""; skip "mounting $dev failed"; }
fi
[ -n "$mnt" ] || skip "no loop drive could be made"

mkdir -p "$mnt/tools"
cp "$exe" "$mnt/tools/Korvane"
workfile="$mnt/.~DiverTestTemp\$\$\$"
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Runs inside the virtual display.
cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
korvane=$1 workfile=$2 out=$3
fail() { echo "FAIL: $*"; exit 1; }
find_window() {  # prints the id of the first window named exactly "Korvane"
  local i wid
  for i in $(seq 150); do
    wid=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -n1)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.2
  done
  return 1
}
# Waits up to 30 s for Korvane to end after `how`; fails (ending it with `signal`) if it does not,
# or if its exit status is not `want`.
expect_exit() {  # how signal want
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill "-$2" "$pid"; fail "$1 did not end Korvane"; }
  wait "$pid"; status=$?
  [ "$status" -eq "$3" ] || fail "exit status $status after $1, not $3"
}

# Run 1: a normal start and end.
"$korvane" & pid=$!
wid=$(find_window) || fail "the main window did not appear"
[ -f "$workfile" ] || fail "no work file in the drive's root"
size=$(stat -c %s "$workfile")
[ "$size" -ge 33554432 ] || fail "work file is $size bytes, not 32 MiB"
echo "work file: $workfile, $size bytes"
sleep 0.5
import -window root "$out/e2e-drive-page.png"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The second tab: right of the first, in the tab row at the top of the tab control.
xdotool mousemove --window "$wid" 110 24 click 1
sleep 0.5
import -window root "$out/e2e-test-page.png"
# The third, the drive map, before any check: its placeholder.
xdotool mousemove --window "$wid" 182 24 click 1
sleep 0.5
import -window root "$out/e2e-map-page.png"
xdotool mousemove --window "$wid" 40 24 click 1
sleep 0.3
xdotool windowfocus --sync "$wid" key Escape
expect_exit Esc TERM 0
[ ! -e "$workfile" ] || fail "the work file was left behind"
echo "run 1: exit 0, work file removed"

# Run 2: SIGTERM ends Korvane as closing its window does.
"$korvane" & pid=$!
wid=$(find_window) || fail "the main window did not appear (second start)"
[ -f "$workfile" ] || fail "no work file on the second start"
kill -TERM "$pid"
expect_exit SIGTERM KILL 0
[ ! -e "$workfile" ] || fail "the work file was left behind after SIGTERM"
echo "run 2: SIGTERM, exit 0, work file removed"

# Run 3: a left-over work file that cannot be written.
head -c 4096 /dev/zero >"$workfile"
chmod 0444 "$workfile"
chattr +i "$workfile"  # read-only for root as well
"$korvane" & pid=$!
wid=$(find_window) || fail "no message box appeared"
sleep 0.5
import -window root "$out/e2e-init-failure.png"
xdotool windowfocus --sync "$wid" key Return
expect_exit "Enter on the failure message" TERM 1
echo "run 3: failure message, exit 1"
DRIVER

run_in_xvfb 1024x768x24 bash "$work/driver.sh" "$mnt/tools/Korvane" "$workfile" "$out"
echo "screenshots: $out/e2e-drive-page.png $out/e2e-test-page.png $out/e2e-map-page.png $out/e2e-init-failure.png"
