#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The raw tests through the real window, started from a populated exFAT stick (FUSE: nothing
# guards its device, so korvane-raw unmounts it for the checks and mounts it back). As root, so no
# pkexec.
#   1. Test page, 坏块检测 and 黑块检测 ticked, 选择测试: one korvane-raw run (scan+capacity);
#      when it ends the controls look as they did before the press.
#   2. 坏块检测 unticked: the check alone, one run of `capacity`; the controls come back again.
#   3. Esc: exit 0. Every file keeps its sha256, and fsck.exfat -n finds the stick clean.
# Screenshots of each end go to the screenshot folder. Exit 77 (skipped) where no exFAT stick or
# virtual display can be made.
#   raw-window.sh <Korvane executable> <korvane-raw executable> <directory for the screenshots>
set -euo pipefail
exe=$(readlink -f "$1")
raw=$(readlink -f "$2")
out=$(mkdir -p "$3" && cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
. "$here/own-namespace.sh"
support="$here/../support/make-test-drive.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to attach and mount a loop drive"
for tool in Xvfb xdotool import compare convert mkfs.exfat mount.exfat-fuse fsck.exfat; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-e2e-raw-XXXXXX)
mnt=""
cleanup() {
  set +e
  xvfb_stop
  [ -n "$mnt" ] && "$support" remove "$mnt" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

read -r mnt dev < <("$support" make --fs exfat --size 256M --label STICK) ||
  skip "no exFAT loop drive could be made"
[ -n "$mnt" ] || skip "no exFAT loop drive could be made"

# Some files of several sizes, in the root and in a folder.
mkdir -p "$mnt/photos" "$mnt/tools"
head -c 1000 /dev/urandom >"$mnt/notes.txt"
head -c 300000 /dev/urandom >"$mnt/photos/a.jpg"
head -c 3000000 /dev/urandom >"$mnt/photos/b.jpg"
head -c 40000000 /dev/urandom >"$mnt/film.mp4"
cp "$exe" "$mnt/tools/Korvane"
cp "$raw" "$work/korvane-raw"
. "$here/helper-runs.sh"
install_logging_helper "$mnt/tools/korvane-raw" "$work/korvane-raw" "$work/runs.log"
(cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/before.sha256"
sync

export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Runs inside the virtual display.
cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
korvane=$1 out=$2 work=$3
source "$E2E_WINDOW_DRIVER"
source "$E2E_HELPER_RUNS"
# The check boxes' rows (y 83, 12 high) and the buttons' (y 243, 13 high), from the template.
box_check() { box_capacity; }
run() { click "$(px 105)" "$(py 249)"; }      # 选择测试, 1013 at x 79, 52 wide
# The rows of check boxes and buttons, as pixels, to compare before a press and after its end.
controls() {  # name
  local shot="$work/full.png"
  xdotool mousemove 0 0  # no hover highlight
  sleep 0.3
  import -window root "$shot"
  convert "$shot" \
    \( +clone -crop "${WIDTH}x$(( $(py 114) - $(py 70) ))+${X}+$(( Y + $(py 70) ))" \) \
    \( -clone 0 -crop "${WIDTH}x$(( $(py 257) - $(py 242) ))+${X}+$(( Y + $(py 242) ))" \) \
    -delete 0 +repage -append "$work/$1.png"
}
same() {  # a b: identical pixels
  [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" = 0 ]
}
controls_back() { controls after && same before after; }
# Waits for the helper runs of one press to end; prints each run's arguments from --gui on.
wait_runs() { wait_helper_runs "$work/runs.log" "$runs_before" 30; }
one_press() {  # want-arguments screenshot-name
  local runs
  controls before
  runs_before=$(helper_runs "$work/runs.log")
  run
  runs=$(wait_runs) || fail "the helper did not end in time (runs: $runs)"
  [ "$runs" = "$1" ] || fail "helper runs: [$runs], not [$1]"
  # The worker gives the controls back after the helper's end, in its own time.
  if ! within 20 controls_back; then
    import -window root "$out/$2.png"
    cp "$work/before.png" "$out/$2-controls-before.png"
    cp "$work/after.png" "$out/$2-controls-after.png"
    fail "the controls did not come back as they were (see $out/$2-controls-*.png)"
  fi
  import -window root "$out/$2.png"
  echo "$2: one run, $1; controls back"
}

start_korvane "$korvane"
workfile="$(dirname "$(dirname "$korvane")")/.~DiverTestTemp\$\$\$"
click 95 24   # the second tab
box_scan
box_check
# The window answers the helper's questions about the desktop's disk service (here none runs).
one_press "--gui scan+capacity --desktop-mounts $workfile" e2e-raw-both
box_scan
one_press "--gui capacity --desktop-mounts $workfile" e2e-raw-check-alone
xdotool windowfocus --sync "$wid" key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end Korvane"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Esc, not 0"
echo "Esc: exit 0"
DRIVER

export E2E_WINDOW_DRIVER="$here/window-driver.sh" E2E_HELPER_RUNS="$here/helper-runs.sh"
run_in_xvfb 1024x768x24 bash "$work/driver.sh" "$mnt/tools/Korvane" "$out" "$work"

(cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/after.sha256"
diff "$work/before.sha256" "$work/after.sha256" || { echo "FAIL: files changed"; exit 1; }
echo "every file's sha256 unchanged ($(wc -l <"$work/before.sha256") files)"
umount "$mnt"
fsck.exfat -n "$dev" || { echo "FAIL: fsck.exfat -n found faults"; exit 1; }
echo "fsck.exfat -n: clean"
echo "screenshots: $out/e2e-raw-both.png $out/e2e-raw-check-alone.png"
