#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The portable folder started from the stick it tests, a kernel-mounted ext4 stick (this kernel
# refuses raw writes under a mounted file system), through the real window under Xvfb, as root.
# With "tools", the stick is the one ./scripts/try-korvane.sh makes: the program and its helper
# copied into a folder on it.
#   1. Korvane moves off the stick at its start: it runs from a copy in its runtime folder.
#   2. 坏块检测 and 黑块检测 run to their verdicts in one helper run: the stick is unmounted for
#      them, said in a line before, and mounted back at its place after.
#   3. Korvane goes on working from memory: a file test on the stick's work file, afterwards.
#   4. Esc: exit 0, the copy gone; every file on the stick unchanged, fsck.ext4 -fn clean.
# Exit 77 (skipped) where no loop drive or virtual display can be made.
#   stick-window.sh <build directory> <directory for the screenshots> [portable|tools]
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
layout=${3:-portable}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
. "$here/own-namespace.sh"
support="$here/../support/make-test-drive.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to attach and mount a loop drive"
for tool in Xvfb xdotool xclip import mkfs.ext4 fsck.ext4 findmnt cmake; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-e2e-stick-XXXXXX)
mnt=""
cleanup() {
  set +e
  xvfb_stop
  [ -n "$mnt" ] && "$support" remove "$mnt" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

read -r mnt dev < <("$support" make --fs ext4 --size 512M --label STICK) ||
  skip "no ext4 loop drive could be made"
[ -n "$mnt" ] || skip "no ext4 loop drive could be made"
mkdir -p "$mnt/photos"
head -c 300000 /dev/urandom >"$mnt/photos/a.jpg"
head -c 20000000 /dev/urandom >"$mnt/film.mp4"
if [ "$layout" = tools ]; then
  mkdir -p "$mnt/tools"
  cp "$build/ui/Korvane" "$build/ui/korvane-raw" "$mnt/tools/"
  program="$mnt/tools/Korvane"
else
  cmake --install "$build" --component portable --prefix "$mnt/Korvane" --strip >/dev/null
  program="$mnt/Korvane/Korvane"
fi
[ -x "$program" ] || skip "no program could be put on the stick"
(cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/before.sha256"
sync

export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
korvane=$1 out=$2 work=$3 mnt=$4 dev=$5 layout=$6
fail_shot="$out/e2e-stick-$layout-failed.png"
source "$E2E_WINDOW_DRIVER"
box_tiny() { click "$(px 29)" "$(py 33)"; }   # 微小琐碎文件, 1006 at x 19, y 27
box_check() { box_capacity; }
run() { click "$(px 105)" "$(py 249)"; }      # 选择测试, 1013 at x 79, 52 wide
# The result list's lines: its line clicked unselected again (nothing selected, Ctrl+C copies
# every line), then copied.
lines() {
  click "$(px 100)" "$(py 200)"
  xdotool keydown ctrl click 1 keyup ctrl
  xdotool key --window "$wid" ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null || true
}
# The list holds a line matching each pattern (`got` keeps the lines): the worker gives the page
# its lines in its own time.
lines_hold() {
  local p
  got=$(lines)
  for p in "$@"; do grep -qE "$p" <<<"$got" || return 1; done
}

start_korvane "$korvane"
exe=$(readlink "/proc/$pid/exe")
case $exe in
  "$XDG_RUNTIME_DIR"/korvane-run-*/Korvane) echo "1. runs from its copy: $exe" ;;
  *) fail "Korvane runs from $exe, not from a copy in $XDG_RUNTIME_DIR" ;;
esac
grep -q " $mnt/" "/proc/$pid/maps" && fail "Korvane still maps a file of the stick"

click 95 24   # the second tab
box_scan
box_check
run
started=0
for i in $(seq 1800); do
  if pgrep -P "$pid" >/dev/null 2>&1; then started=1
  elif [ "$started" = 1 ] || [ "$i" -gt 300 ]; then break; fi
  sleep 0.1
done
within 20 lines_hold "^检测期间 U 盘从 $mnt 卸载" '^未发现虚标容量的迹象' '^完好的磁盘容量[0-9]+M$' \
  "^U 盘已在 $mnt 重新挂载\$"
import -window root "$out/e2e-stick-$layout-raw.png"
echo "$got"
echo "$got" | grep -qx "检测期间 U 盘从 $mnt 卸载，其他程序无法写入；检测结束后在原处重新挂载" ||
  fail "no line before the unmount"
echo "$got" | grep -q '^未发现虚标容量的迹象' || fail "the capacity check gave no verdict"
echo "$got" | grep -qE '^完好的磁盘容量[0-9]+M$' || fail "the scan gave no verdict"
echo "$got" | grep -qx "U 盘已在 $mnt 重新挂载" || fail "no line after the mount back"
[ "$(findmnt -rn -o SOURCE --mountpoint "$mnt")" = "$dev" ] || fail "the stick is not mounted at $mnt"
echo "2. both raw checks to their verdicts; the stick unmounted and mounted back at $mnt"

box_scan
box_check
box_tiny
run
within 60 lines_hold '^小文件操作性能'
import -window root "$out/e2e-stick-$layout-after.png"
echo "$got" | grep -q '^小文件操作性能' || fail "the file test after the raw checks gave no verdict: $got"
echo "3. a file test on the stick afterwards: $(echo "$got" | grep '^小文件操作性能')"

copy=$(dirname "$exe")
xdotool windowfocus --sync "$wid" key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end Korvane"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Esc, not 0"
[ -e "$copy" ] && fail "the copy $copy is still there"
echo "4. Esc: exit 0, its copy gone"
DRIVER

export E2E_WINDOW_DRIVER="$here/window-driver.sh"
run_in_xvfb 1024x768x24 bash "$work/driver.sh" "$program" "$out" "$work" "$mnt" "$dev" "$layout"

(cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/after.sha256"
diff "$work/before.sha256" "$work/after.sha256" || { echo "FAIL: files changed"; exit 1; }
echo "every file's sha256 unchanged ($(wc -l <"$work/before.sha256") files)"
umount "$mnt"
fsck.ext4 -fn "$dev" >"$work/fsck.log" 2>&1 || { cat "$work/fsck.log"; echo "FAIL: fsck.ext4 found faults"; exit 1; }
echo "fsck.ext4 -fn: clean"
echo "screenshots: $out/e2e-stick-$layout-raw.png $out/e2e-stick-$layout-after.png"
