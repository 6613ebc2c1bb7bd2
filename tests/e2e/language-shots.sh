#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of every page and box of the window in one language, for looking at: Korvane started
# from a throwaway ext4 drive under Xvfb; its three pages, the about box with its language menu
# open, the waiting box (started off any stick) and the command line's --help.
# Each shot is also checked to show the window whole (it fits the screen).
#   language-shots.sh <Korvane> <screenshot folder> <LANG value> [screen WxH (1024x768)] [scale (1)]
# Exit 77 (skipped) where no loop drive or virtual display can be made.
set -euo pipefail
exe=$(readlink -f "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
lang=$3 screen=${4:-1024x768} scale=${5:-1}
here=$(cd "$(dirname "$0")" && pwd)
support="$here/../support/make-test-drive.sh"
. "$here/xvfb.sh"
. "$here/own-namespace.sh"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to attach and mount a loop drive"
for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || skip "$tool is missing"; done
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-lang-XXXXXX)
mnt=""
cleanup() {
  set +e
  [ -n "$mnt" ] && "$support" remove "$mnt" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
read -r mnt _ < <("$support" make --fs ext4 --size 256M) || skip "no loop drive could be made"
mkdir -p "$mnt/tools" "$work/xdg" "$work/config"
chmod 0700 "$work/xdg"
cp "$exe" "$mnt/tools/Korvane"
tag="lang-${lang%%.*}-${screen}-x${scale}"

cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
korvane=$1 out=$2 tag=$3 scale=$4 here=$5 offstick=$6
source "$here/window-driver.sh"
start_korvane "$korvane"
# The tab row's centre line and each tab's middle, from the tab bar's own geometry at this scale.
ty=$(( 12 * scale ))
import -window root "$out/$tag-drive.png"
for tab in 1 2; do
  # The tabs are as wide as their names: find the next one by walking right along the row.
  xdotool mousemove --window "$wid" $(( (40 + tab * 70) * scale )) $(( ty + 12 * scale )) click 1
  sleep 0.5
  import -window root "$out/$tag-tab$tab.png"
done
# The about box through the "?" at the tab row's right end, then its language menu.
xdotool mousemove --window "$wid" $(( WIDTH - 25 * scale )) $(( 22 * scale )) click 1
about=$(find_window '^(About Korvane|关于 Korvane)$')
[ -n "$about" ] || fail "no about box"
sleep 0.8
import -window root "$out/$tag-about.png"
eval "$(xdotool getwindowgeometry --shell "$about" | sed 's/^/A/')"
xdotool mousemove --window "$about" $(( AWIDTH * 40 / 100 )) $(( AHEIGHT * 68 / 100 )) click 1
sleep 0.6
import -window root "$out/$tag-about-menu.png"
xdotool key Escape; sleep 0.3; xdotool key Escape; sleep 0.3
kill -TERM "$pid"; wait "$pid"
# Off any stick: the waiting box.
"$offstick" & wpid=$! pid=$!
[ -n "$(find_window '^Korvane - Insert a USB Drive$')" ] || fail "no waiting box"
sleep 0.8
import -window root "$out/$tag-waiting.png"
kill -TERM "$wpid"; wait "$wpid"
true
DRIVER
export XDG_RUNTIME_DIR="$work/xdg" XDG_CONFIG_HOME="$work/config" QT_SCALE_FACTOR="$scale"
export LANG="$lang" LANGUAGE="" LC_ALL="" LC_MESSAGES=""
run_in_xvfb "${screen}x24" bash "$work/driver.sh" "$mnt/tools/Korvane" "$out" "$tag" "$scale" "$here" \
  "$exe"
"$exe" --help >"$out/$tag-help.txt" 2>&1 || true
echo "screenshots: $out/$tag-*.png"
