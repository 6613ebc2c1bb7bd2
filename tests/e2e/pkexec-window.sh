#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scan through pkexec from the real window: Korvane runs as a user who is not root, from an
# exFAT stick that user may write, under Xvfb, with a system bus and polkitd of the test's own
# (private-polkit.sh) in a private mount namespace.
#   1. A rule grants the user's private copy of korvane-raw: 坏块检测 ticked, 选择测试 pressed;
#      the helper runs as root through pkexec, its lines arrive in the list, every MiB of the
#      stick is as it was.
#   2. A rule denies it: the list shows the one line for that, nothing is written.
# The list's lines are read through its Ctrl+C copy and the X clipboard. Exit 77 (skipped) where
# root, a loop drive, a virtual display or the polkit pieces are missing.
#   pkexec-window.sh <Korvane executable> <korvane-raw executable> <directory for the screenshots>
set -euo pipefail
exe=$(readlink -f "$1")
raw=$(readlink -f "$2")
out=$(mkdir -p "$3" && cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
support="$here/../support/make-test-drive.sh"
user=ktest

skip() { echo "SKIP: $*"; exit 77; }
source "$here/window-driver.sh"  # fail, click, px, py, wait_window
source "$here/xvfb.sh"           # xvfb_start, xvfb_stop
[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace, a loop drive and a test user"
for tool in unshare runuser pkexec dbus-daemon dbus-send Xvfb xdotool xclip import mkfs.exfat \
  mount.exfat-fuse sha256sum; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done
# shellcheck source=private-polkit.sh
. "$here/private-polkit.sh"
. "$here/own-namespace.sh"

own_namespace "$@"

# ---- inside the private mount namespace ----
work=$(mktemp -d /var/tmp/korvane-pkexec-window-XXXXXX)
chmod 0711 "$work"
cd "$work"  # the user's programs start here, not in a build tree the user may not enter
mnt="" xvfb_pid="" korvane_pid=""
cleanup() {
  set +e
  [ -n "$korvane_pid" ] && kill -TERM "$korvane_pid" 2>/dev/null && sleep 1
  xvfb_stop
  private_polkit_stop
  [ -n "$mnt" ] && "$support" remove "$mnt" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user" ||
  id "$user" >/dev/null 2>&1 ||  # made meanwhile by another test run at once
  skip "the test user $user could not be made"
uid=$(id -u "$user") gid=$(id -g "$user")

# A stick the user owns, with Korvane and its helper on it and some files.
read -r mnt dev < <("$support" make --fs exfat --size 128M --label STICK \
  --options "allow_other,noatime,uid=$uid,gid=$gid,umask=022") || skip "no exFAT loop drive could be made"
[ -n "$mnt" ] || skip "no exFAT loop drive could be made"
chmod 0711 "$(dirname "$mnt")"  # the user reaches the mount point through it
mkdir -p "$mnt/tools"
head -c 3000000 /dev/urandom >"$mnt/photo.jpg"
cp "$exe" "$mnt/tools/Korvane"
cp "$raw" "$mnt/tools/korvane-raw"
sync

private_polkit_start "$work"
xdg="$work/xdg"
mkdir -m 0700 "$xdg"
chown "$user" "$xdg"
rule() {  # YES or NO for the user's private copies of the helper
  private_polkit_rule 50-korvane-window "polkit.addRule(function(action, subject) {
  var p = action.lookup(\"program\") || \"\";
  if (action.id == \"org.freedesktop.policykit.exec\" && subject.user == \"$user\" &&
      p.indexOf(\"$xdg/korvane-raw-\") == 0)
    return polkit.Result.$1;
});"
}

xvfb_start 1024x768x24 "$work/xvfb.log" || skip "Xvfb did not come up: $(cat "$work/xvfb.log")"

runuser -u "$user" -- env DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$xdg" HOME="$xdg" \
  "$mnt/tools/Korvane" >"$work/korvane.log" 2>&1 &
korvane_pid=$!
window_log="$work/korvane.log"
wait_window
# runuser waits for Korvane as its child; the helper runs are Korvane's own children.
window_pid=$(xdotool getwindowpid "$wid")
click 95 24                        # the second tab
box_scan
# The stick's bytes as its file system leaves it unmounted: a mounted FUSE file system writes its
# own marks in its own time, and the scan unmounts the stick and mounts it again (Korvane runs
# from a copy in memory, so nothing holds the stick).
sync
before=$("$support" hash "$mnt")
[ -n "$before" ] || fail "the stick could not be hashed before the press"

# The result list's lines: its line clicked unselected again (with nothing selected, Ctrl+C
# copies every line), then copied. `got` keeps them; true when one matches the pattern.
list_holds() {  # pattern
  click "$(px 100)" "$(py 200)"
  xdotool keydown ctrl click 1 keyup ctrl
  xdotool key --window "$wid" ctrl+c
  sleep 0.3
  got=$(xclip -selection clipboard -o 2>/dev/null || true)
  grep -qE "$1" <<<"$got"
}

# One press of 选择测试; waits for the helper (pkexec and its child) to end, then for the list's
# line that says how it ended (the worker gives the page back in its own time); prints the list.
press_and_read() {  # screenshot-name pattern-of-the-last-line
  local i started=0
  click "$(px 105)" "$(py 249)"
  for i in $(seq 1200); do
    if pgrep -P "$window_pid" >/dev/null 2>&1; then
      started=1
    elif [ "$started" = 1 ] || [ "$i" -gt 300 ]; then
      break
    fi
    sleep 0.1
  done
  within 20 list_holds "$2"
  import -window root "$out/$1.png"
  echo "$got"
}

# 1. Granted.
rule YES
lines=$(press_and_read e2e-pkexec-window-granted '^完好的磁盘容量[0-9]+M$')
echo "$lines"
echo "$lines" | grep -qE '^完好的磁盘容量[0-9]+M$' || fail "granted: no total line in the list"
after=$("$support" hash "$mnt")
[ "$after" = "$before" ] ||
  fail "granted: the stick changed, MiB $(diff <(echo "$before") <(echo "$after") | sed -n 's/^\([0-9]*\)c.*/\1/p' | tr '\n' ' ')"
echo "granted: the scan ran as root through pkexec from the window; every MiB in place"

# 2. Denied.
rule NO
lines=$(press_and_read e2e-pkexec-window-denied '^未获授权')
echo "$lines"
echo "$lines" | grep -qx '未获授权（无权限或没有可用的身份验证程序），坏块检测没有进行，磁盘未被写入' ||
  fail "denied: not the one line for it"
[ "$(echo "$lines" | grep -c '完好的磁盘容量')" = 0 ] || fail "denied: the helper ran"
[ "$("$support" hash "$mnt")" = "$before" ] || fail "denied: the stick changed"
echo "denied: one line, nothing written"

xdotool windowfocus --sync "$wid" key Escape
for _ in $(seq 300); do kill -0 "$korvane_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$korvane_pid" 2>/dev/null && fail "Esc did not end Korvane"
korvane_pid=""
echo "screenshots: $out/e2e-pkexec-window-granted.png $out/e2e-pkexec-window-denied.png"
