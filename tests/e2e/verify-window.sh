#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# 全盘写满校验 through the real window, started from a populated exFAT stick, as root: the box is
# ticked, 选择测试 pressed, the confirm box answered with its default (开始); korvane-raw fills and
# verifies the free space in one run, the list ends with the pass line, no fill file is left, every
# user file keeps its sha256 and fsck.exfat -n finds the stick clean. The list is read through its
# Ctrl+C copy and the X clipboard. Exit 77 (skipped) where no exFAT stick or virtual display can be
# made.
#   verify-window.sh <Korvane executable> <korvane-raw executable> <directory for the screenshots>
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
for tool in Xvfb xdotool xclip import mkfs.exfat mount.exfat-fuse fsck.exfat; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-e2e-verify-XXXXXX)
mnt=""
cleanup() {
  set +e
  xvfb_stop
  [ -n "$mnt" ] && "$support" remove "$mnt" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

read -r mnt dev < <("$support" make --fs exfat --size 192M --label STICK) ||
  skip "no exFAT loop drive could be made"
[ -n "$mnt" ] || skip "no exFAT loop drive could be made"
mkdir -p "$mnt/photos" "$mnt/tools"
head -c 3000000 /dev/urandom >"$mnt/photos/b.jpg"
head -c 20000000 /dev/urandom >"$mnt/film.mp4"
cp "$exe" "$mnt/tools/Korvane"
cp "$raw" "$mnt/tools/korvane-raw"
(cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/before.sha256"
sync

export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
korvane=$1 out=$2 work=$3
source "$E2E_WINDOW_DRIVER"

start_korvane "$korvane"
click 95 24                       # the second tab
box_verify
click "$(px 105)" "$(py 249)"     # 选择测试
# The confirm box follows a trial of a few seconds, whose note (shown while it lasts) bears the
# same title and takes no keys: Enter goes to whichever of the two shows, until the helper starts.
box="" answered=0
for _ in $(seq 120); do  # 60 s
  pgrep -P "$pid" >/dev/null 2>&1 && { answered=1; break; }
  box=$(xdotool search --onlyvisible --name '^(全盘写满校验|Fill and verify)$' 2>/dev/null | head -n1)
  if [ -n "$box" ]; then
    import -window root "$out/e2e-verify-confirm.png"
    xdotool windowfocus --sync "$box" key Return 2>/dev/null
  fi
  sleep 0.5
done
[ -n "$box" ] || fail "the confirm box did not appear"
[ "$answered" = 1 ] || fail "Enter on the confirm box started no helper run"
runs="" seen="" started=0
for i in $(seq 1800); do  # 3 minutes
  kids=$(pgrep -P "$pid" 2>/dev/null)
  if [ -n "$kids" ]; then
    started=1
    for k in $kids; do
      case " $seen " in *" $k "*) continue ;; esac
      seen="$seen $k"
      runs="$runs $(tr '\0' ' ' </proc/"$k"/cmdline 2>/dev/null | sed 's/.*--gui/--gui/; s/ *$//')"
    done
  elif [ "$started" = 1 ]; then
    break
  fi
  [ "$started" = 0 ] && [ "$i" -gt 600 ] && fail "no helper run started"
  sleep 0.1
done
case "$runs" in *verify*) ;; *) fail "helper runs: [$runs], no verify" ;; esac
# Into the result list, the line clicked unselected again (with nothing selected, Ctrl+C copies
# every line), then copy.
pass_line() {
  click "$(px 100)" "$(py 200)"
  xdotool keydown ctrl click 1 keyup ctrl
  sleep 0.3
  xdotool key --window "$wid" ctrl+c
  sleep 0.3
  xclip -selection clipboard -o >"$work/lines" 2>/dev/null
  grep -q '^全盘写满校验通过' "$work/lines"
}
# The worker gives the page its last lines after the helper's end, in its own time.
within 20 pass_line
status=$?
import -window root "$out/e2e-verify-done.png"
cat "$work/lines"; echo
[ "$status" = 0 ] || fail "no pass line in the list"
xdotool windowfocus --sync "$wid" key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end Korvane"
wait "$pid"
echo "verify through the window: pass line, helper runs:$runs"
DRIVER

export E2E_WINDOW_DRIVER="$here/window-driver.sh"
run_in_xvfb 1024x768x24 bash "$work/driver.sh" "$mnt/tools/Korvane" "$out" "$work"

[ ! -e "$mnt/.korvane-fill" ] || { echo "FAIL: the fill folder was left: $(ls -la "$mnt/.korvane-fill")"; exit 1; }
(cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/after.sha256"
diff "$work/before.sha256" "$work/after.sha256" || { echo "FAIL: files changed"; exit 1; }
echo "every file's sha256 unchanged, no fill file left"
umount "$mnt"
fsck.exfat -n "$dev" || { echo "FAIL: fsck.exfat -n found faults"; exit 1; }
echo "fsck.exfat -n: clean"
echo "screenshots: $out/e2e-verify-confirm.png $out/e2e-verify-done.png"
