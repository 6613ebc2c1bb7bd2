#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The 磁盘图 page through the real window, under Xvfb, from simulated exFAT sticks:
#   1. an honest 128 MiB stick at 40 MB/s write, 60 read: 坏块检测 and 黑块检测, then the page
#      and its large view;
#   2. a counterfeit that claims 256 MiB and wraps at 128 (20 and 30 MB/s): 黑块检测, then the page and its
#      large view;
#   3. an honest 128 MiB stick whose MiBs 100 and 101 cannot be read and whose MiBs 60 and 61 read
#      at 4 MB/s: 只读扫描 (the stick stays mounted), the page and its large view; the report and
#      the history hold both findings.
#   4. the honest stick's twin made read-only once the window is up (blockdev --setro): 黑块检测 is
#      refused; the answer band above the list and the map says it was not tested, and why.
# After each check the answer band (green, yellow or red) is above the list and the map; the
# counterfeit's window is then enlarged and shot again (map-fake-grown-*.png).
# Each but the refused one then saves the report through the file dialog's offer (a dated name in the home folder),
# read back by Python's JSON and XML parsers, and ends with Esc (exit 0); every file on the
# sticks keeps its sha256. Screenshots go to the screenshot folder (map-*.png; map-*-tests.png
# is the test page with the check's lines). Exit 77 (skipped) where
# no stick or virtual display can be made.
#   map-window.sh <Korvane> <korvane-raw> <screenshot folder> [screen WxH (1024x768)] [scale (1)]
set -euo pipefail
exe=$(readlink -f "$1")
raw=$(readlink -f "$2")
out=$(mkdir -p "$3" && cd "$3" && pwd)
screen=${4:-1024x768}
scale=${5:-1}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
. "$here/own-namespace.sh"
fake="$here/../support/make-fake-drive.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to attach and mount a loop drive"
for tool in Xvfb xdotool import mkfs.exfat mount.exfat-fuse python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse' 2>/dev/null ||
  skip "python3-fusepy is not installed"
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-e2e-map-XXXXXX)
sticks=()
cleanup() {
  set +e
  xvfb_stop
  [ -n "${refused_dev:-}" ] && blockdev --setrw "$refused_dev" 2>/dev/null
  for s in "${sticks[@]}"; do
    umount "$s/mnt" 2>/dev/null || umount -l "$s/mnt" 2>/dev/null
    "$fake" remove "$s" >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A simulated stick with exFAT on it, Korvane and its helper in tools/, a few files of ours.
# Sets `made` to the stick's directory (not through $(...): cleanup must see `sticks`).
cp "$raw" "$work/korvane-raw"
. "$here/helper-runs.sh"
make_stick() {  # options for make-fake-drive.sh
  local dev dir
  made="" made_dev=""
  read -r dev dir < <("$fake" make "$@") || return 1
  sticks+=("$dir")
  mkfs.exfat -L STICK "$dev" >/dev/null || return 1
  mkdir "$dir/mnt"
  mount.exfat-fuse "$dev" "$dir/mnt" >/dev/null 2>&1 || return 1
  mkdir -p "$dir/mnt/tools" "$dir/mnt/photos"
  head -c 300000 /dev/urandom >"$dir/mnt/photos/a.jpg"
  head -c 2000000 /dev/urandom >"$dir/mnt/notes.bin"
  cp "$exe" "$dir/mnt/tools/Korvane"
  install_logging_helper "$dir/mnt/tools/korvane-raw" "$work/korvane-raw" "$work/runs.log"
  (cd "$dir/mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$dir/before.sha256"
  sync
  made=$dir made_dev=$dev
}

make_stick --claimed 128M --real 128M --kind honest --rate 40/60 >/dev/null ||
  skip "no simulated exFAT stick could be made"
honest=$made
make_stick --claimed 128M --real 128M --kind honest --rate 40/60 >/dev/null ||
  skip "no simulated exFAT stick could be made"
refused=$made
refused_dev=$made_dev
make_stick --claimed 256M --real 128M --kind wrap --rate 20/30 >/dev/null ||
  skip "no simulated exFAT stick could be made"
counterfeit=$made
make_stick --claimed 128M --real 128M --kind honest --rate 40/60 >/dev/null ||
  skip "no simulated exFAT stick could be made"
worn=$made
# Its faults, through the served drive's control file (replaced whole, as the server wants).
cat >"$worn/control.json.new" <<'JSON'
{"write_bps": 40e6, "read_bps": 60e6, "faults": [
  {"kind": "read_eio", "first_mib": 100, "last_mib": 101},
  {"kind": "slow_read", "first_mib": 60, "last_mib": 61, "bps": 4e6}]}
JSON
mv "$worn/control.json.new" "$worn/control.json"

export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export QT_SCALE_FACTOR="$scale"

# Runs inside the virtual display.
cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
out=$1 scale=$2 name=$3 korvane=$4 box=$5
fail_shot="$out/map-$name-failed.png"
source "$E2E_WINDOW_DRIVER"
source "$E2E_HELPER_RUNS"
# The tabs' row: a point inside each tab in either language (u盘信息 | u盘测试 | 磁盘图 and the
# narrower Drive | Tests | Drive map, whose second tab ends near x 116).
tab() { local x=(46 95 182); click $(( ${x[$1]} * scale )) $(( 22 * scale )); }
shot() { xdotool mousemove 0 0; sleep 0.5; import -window root "$out/map-$name-$1.png"; }
wait_helper() { wait_helper_runs "$E2E_HELPER_LOG" "$runs_before" 60 >/dev/null; }

start_korvane "$korvane"
if [ -n "${E2E_READ_ONLY_DEV:-}" ]; then
  blockdev --setro "$E2E_READ_ONLY_DEV" || fail "$E2E_READ_ONLY_DEV could not be made read-only"
fi
tab 1
case $box in
  scan) box_scan; box_capacity ;;
  check) box_capacity ;;
  read-scan) box_read_scan ;;
esac
runs_before=$(helper_runs "$E2E_HELPER_LOG")
click "$(px 105)" "$(py 249)"  # 选择测试
wait_helper || fail "the helper did not run to its end"
shot tests  # the test page with the check's lines and the answer band
tab 2
shot page
if [ "$name" = fake ]; then
  # Enlarged: the list and the map take the room, the band stays whole above them.
  # To the screen's size less a margin, from its corner.
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  xdotool windowmove "$wid" 0 0
  xdotool windowsize "$wid" $(( screen_w - 16 )) $(( screen_h - 16 ))
  sleep 0.8
  shot grown-page
  tab 1
  shot grown-tests
  xdotool windowsize "$wid" "$WIDTH" "$HEIGHT"
  xdotool windowmove "$wid" "$X" "$Y"
  sleep 0.8
  tab 2
fi
if [ "$name" = refused ]; then
  xdotool windowfocus --sync "$wid" key Escape
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Esc did not end Korvane"
  wait "$pid"
  echo "$name: $box refused; the band shown"
  exit 0
fi
click "$(px 105)" "$(py 249)"  # 放大查看, where 选择测试 is on the test page
large=$(find_window '^Korvane Drive Map$')
[ -n "$large" ] || fail "the large view did not open"
sleep 0.8
shot large
close_with_esc "$large" '^Korvane Drive Map$' "Esc did not close the large view"
# 保存报告 (Save report): the file dialog offers a dated name in the home folder (off the stick);
# Enter takes it.
click "$(px 167)" "$(py 249)"
dialog=$(find_window '^(保存报告|Save report)$')
[ -n "$dialog" ] || fail "the file dialog did not open"
sleep 0.8
shot save
xdotool windowfocus --sync "$dialog" key Return
report=""
for _ in $(seq 50); do
  report=$(ls "$HOME"/Korvane-report-*.html 2>/dev/null | head -n1)
  [ -n "$report" ] && break
  sleep 0.2
done
[ -n "$report" ] || fail "no report in $HOME"
sleep 0.8
shot saved
xdotool key Return  # the box that says where it went
sleep 0.5
xdotool windowfocus --sync "$wid" key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end Korvane"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Esc, not 0"
echo "$name: $box ran; page and large view shown; exit 0"
DRIVER

for run in scan fake worn refused; do
  export HOME="$work/home-$run"
  mkdir -p "$HOME"
  case $run in
    scan) stick=$honest box=scan ;;
    fake) stick=$counterfeit box=check ;;
    worn) stick=$worn box=read-scan ;;
    refused) stick=$refused box=check ;;
  esac
  # The refused stick: its device takes no writes once the window is up (the driver says when).
  export E2E_READ_ONLY_DEV=""
  [ "$run" = refused ] && E2E_READ_ONLY_DEV=$refused_dev
  E2E_WINDOW_DRIVER="$here/window-driver.sh" E2E_HELPER_RUNS="$here/helper-runs.sh" \
    E2E_HELPER_LOG="$work/runs.log" \
    run_in_xvfb "${screen}x24" bash "$work/driver.sh" "$out" "$scale" "$run" \
    "$stick/mnt/tools/Korvane" "$box"
  [ "$run" = refused ] && continue
  # The saved report: its JSON and its HTML read by parsers that know nothing of ours.
  /usr/bin/python3 - "$HOME"/Korvane-report-*.html "$run" <<'PY' || { echo "FAIL: the $run report"; exit 1; }
import json, os, re, sys, xml.etree.ElementTree as ET
html = sys.argv[1]
data = json.load(open(html[:-5] + ".json", encoding="utf-8"))
page = ET.parse(html).getroot()
svgs = page.findall(".//{http://www.w3.org/2000/svg}svg")
assert len(svgs) >= 1, "no picture"
assert data["drive"]["bytes"] > 0 and data["lines"], data["summary"]
# The page is in the window's language: its headings and the lines the checks said.
english = page.get("lang") == "en"
assert english == os.environ.get("LANG", "").startswith("en"), page.get("lang")
if english:
    headings = [h.text or "" for h in page.iter("{http://www.w3.org/1999/xhtml}h2")]
    assert headings and not any(re.search("[\u4e00-\u9fff]", h) for h in headings), headings
    # And what the checks said: korvane-raw speaks the window's language (--lang).
    said = data["lines"] + [data["summary"]] + [v["text"] for v in data["verdicts"]]
    cjk = [t for t in said if re.search("[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]", t)]
    assert not cjk, cjk
if sys.argv[2] == "worn":
    # Both findings in the figures and on the picture, where they are.
    read = data["checks"]["read-scan"]
    assert read["badBytes"] == 2 << 20 and read["slowReadBytes"] == 2 << 20, read
    def marked(word):
        return sorted(c["offset"] >> 20 for c in data["cells"]
                      if word in c["verdicts"].get("read-scan", []))
    assert marked("unreadable") == [100, 101], marked("unreadable")
    assert marked("slow-read") == [60, 61], marked("slow-read")
print("report:", len(data["cells"]), "cells,", len(svgs), "pictures,", data["verdicts"][-1]["text"])
PY
done

# The window kept the worn stick's run in its history, with its bad MiBs.
HOME="$work/home-worn" "$raw" history | tee "$work/history.txt"
grep -q 'read-scan\|只读扫描\|有坏块\|Bad blocks' "$work/history.txt" ||
  { echo "FAIL: the read-only scan is not in the history"; exit 1; }
# The refused stick is left out: read-only, it keeps the work file Korvane could not delete (and
# whose blocks it never wrote), and nothing on it could change.
for s in "$honest" "$counterfeit" "$worn"; do
  (cd "$s/mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$s/after.sha256"
  diff "$s/before.sha256" "$s/after.sha256" || { echo "FAIL: files changed on $s"; exit 1; }
done
echo "every file's sha256 unchanged"
echo "screenshots: $out/map-{scan,fake,worn}-{tests,page,large,save,saved}.png," \
  "$out/map-fake-grown-{tests,page}.png, $out/map-refused-{tests,page}.png"
