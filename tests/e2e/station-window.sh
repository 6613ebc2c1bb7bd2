#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The station window ("多盘测试") through the real program, under Xvfb, as root, in a private mount
# namespace with a stand-in UDisks2 on a private system bus that offers simulated sticks: the
# honest ones kernel-mounted ext4 (this kernel refuses raw writes under them: each is unmounted
# for its checks and mounted back), the second an exFAT counterfeit through FUSE that claims
# 256 MiB and wraps at 128, the one plugged in later exFAT as well:
#   1. `Korvane --all`: a row per stick; 全选, Enter: the black-block check of every stick in one
#      korvane-raw run; each row ends green, the counterfeit's red, and each run is in the history.
#      A double-click on a row opens that stick's map and lines.
#   2. 插入即测 on, one more stick plugged in (UDisks2 announces it): it starts by itself.
#   3. Esc ends Korvane with status 0; every stick is mounted where it was, unmounted and mounted
#      back through the stand-in UDisks2 (its Filesystem.Unmount and Mount); every MiB each exFAT
#      stick really holds is as it was, and every file of an ext4 stick (whose superblock counts
#      its mounts), with fsck.ext4 -fn clean.
# Screenshots go to the screenshot folder (station-*.png). Exit 77 (skipped) where root, FUSE,
# Xvfb or the D-Bus tools are missing.
#   station-window.sh <Korvane> <korvane-raw> <screenshot folder> [screen WxH] [scale] [sticks (3)]
set -euo pipefail
exe=$(readlink -f "$1")
raw=$(readlink -f "$2")
out=$(mkdir -p "$3" && cd "$3" && pwd)
screen=${4:-1024x768}
scale=${5:-1}
count=${6:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
. "$here/own-namespace.sh"  # leave_other_tests_mounts
fake="$here/../support/make-fake-drive.sh"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace and loop drives"
for tool in Xvfb xdotool import convert mkfs.exfat mount.exfat-fuse dbus-daemon dbus-send unshare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done
/usr/bin/python3 -c 'import dbus, dbus.service, sqlite3; from gi.repository import GLib' 2>/dev/null ||
  skip "/usr/bin/python3 lacks python3-dbus or python3-gi"
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse' 2>/dev/null ||
  skip "python3-fusepy is not installed"

mount_stick() {  # drive directory
  if [ "$(cat "$1/fs")" = ext4 ]; then
    mount -t ext4 "$(cat "$1/device")" "$1/mnt"
  else
    mount.exfat-fuse "$(cat "$1/device")" "$1/mnt" >/dev/null 2>&1
  fi
}

# The sticks are made outside the private namespace: a loop device's writes to a FUSE file
# mounted inside one fail (EPERM).
if [ -z "${KORVANE_STATION_NAMESPACE:-}" ]; then
  sticks=()
  outer_cleanup() {
    set +e
    for s in "${sticks[@]}"; do "$fake" remove "$s" >/dev/null 2>&1; done
  }
  trap outer_cleanup EXIT
  trap 'exit 1' TERM INT HUP
  # exFAT and a few files on each; its real store's hash is taken unmounted, so that the end can
  # compare every MiB.
  make_stick() {  # label, file system, then options for make-fake-drive.sh
    local label=$1 fs=$2 dev dir
    shift 2
    read -r dev dir < <("$fake" make "$@") || return 1
    sticks+=("$dir")
    echo "$dev" >"$dir/device"
    echo "$label" >"$dir/label"
    echo "$fs" >"$dir/fs"
    if [ "$fs" = ext4 ]; then
      mkfs.ext4 -q -F -L "$label" -E lazy_itable_init=0,lazy_journal_init=0 "$dev" || return 1
    else
      mkfs.exfat -L "$label" "$dev" >/dev/null || return 1
    fi
    mkdir "$dir/mnt"
    mount_stick "$dir" || return 1
    mkdir -p "$dir/mnt/photos"
    head -c 300000 /dev/urandom >"$dir/mnt/photos/a.jpg"
    head -c 2000000 /dev/urandom >"$dir/mnt/notes.bin"
    (cd "$dir/mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$dir/files.sha256"
    umount "$dir/mnt"
    "$fake" hash "$dir" >"$dir/before.sha256"
  }
  for i in $(seq 0 "$count"); do  # the last is plugged in later
    if [ "$i" -eq 1 ]; then
      make_stick "FAKE$i" exfat --claimed 256M --real 128M --kind wrap --rate 20/30 >/dev/null ||
        skip "no simulated exFAT stick could be made"
    elif [ "$i" -lt "$count" ]; then
      make_stick "STICK$i" ext4 --claimed 128M --real 128M --kind honest --rate 40/60 >/dev/null ||
        skip "no simulated ext4 stick could be made"
    else
      make_stick "STICK$i" exfat --claimed 128M --real 128M --kind honest --rate 40/60 >/dev/null ||
        skip "no simulated exFAT stick could be made"
    fi
  done
  status=0
  KORVANE_STATION_NAMESPACE=1 unshare --mount --propagation private "$0" "$exe" "$raw" "$out" "$screen" "$scale" \
    "$count" "${sticks[@]}" ||
    status=$?
  [ "$status" -eq 0 ] || exit "$status"
  for s in "${sticks[@]}"; do
    if [ "$(cat "$s/fs")" = ext4 ]; then
      fsck.ext4 -fn "$(cat "$s/device")" >"$s/fsck.log" 2>&1 || fail "fsck.ext4 of $s: $(cat "$s/fsck.log")"
      mount_stick "$s" || fail "mounting $s for its files"
      (cd "$s/mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$s/files.after"
      umount "$s/mnt"
      cmp -s "$s/files.sha256" "$s/files.after" || fail "a file of $s changed"
    else
      "$fake" hash "$s" >"$s/after.sha256"
      cmp -s "$s/before.sha256" "$s/after.sha256" || fail "a MiB of $s changed"
    fi
  done
  echo "every MiB of the exFAT sticks and every file of the ext4 sticks as it was"
  exit 0
fi

# ---- inside the private mount namespace ----
shift 6
sticks=("$@")
work=$(mktemp -d /var/tmp/korvane-e2e-station-XXXXXX)
mounted=() bus_pid="" udisks_pid=""
cleanup() {
  set +e
  xvfb_stop
  [ -n "$udisks_pid" ] && kill "$udisks_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
# This test's own records and system bus: nothing of other tests' runs is repaired here. Nor
# does it keep their drives mounted (its own sticks are mounted again below).
leave_other_tests_mounts
mount -t tmpfs -o mode=0755 tmpfs /run/dbus 2>/dev/null || skip "no tmpfs on /run/dbus"
mkdir -p /var/lib/korvane
mount -t tmpfs -o mode=0755 tmpfs /var/lib/korvane
for s in "${sticks[@]}"; do
  mount_stick "$s" || fail "mounting $s"
  mounted+=("$s/mnt")
done

# The stand-in UDisks2's objects: the first `count` sticks now, all of them for step 2.
describe() {  # how many
  /usr/bin/python3 - "$1" "${sticks[@]}" <<'PY'
import json, os, sys
n = int(sys.argv[1])
blocks, drives = [], []
for i, d in enumerate(sys.argv[2:2 + n]):
    dev = open(os.path.join(d, "device")).read().strip()
    size = os.popen("blockdev --getsize64 " + dev).read().strip()
    drive = "/org/freedesktop/UDisks2/drives/Stick_%d" % i
    blocks.append({"device": dev, "mount_points": [os.path.join(d, "mnt")], "size": int(size),
                   "label": open(os.path.join(d, "label")).read().strip(),
                   "type": open(os.path.join(d, "fs")).read().strip(),
                   "version": "1.0", "drive": drive})
    drives.append({"path": drive, "vendor": "Korvane", "model": "Simulated %d" % i})
print(json.dumps({"blocks": blocks, "drives": drives}))
PY
}
cat >"$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
[ -S /run/dbus/system_bus_socket ] || fail "the stand-in system bus would not start: $(cat "$work/bus.log")"
describe "$count" >"$work/udisks.json"
describe "$((count + 1))" >"$work/udisks-plugged.json"
/usr/bin/python3 "$here/../support/fake_udisks.py" unix:path=/run/dbus/system_bus_socket \
  "$work/udisks.json" >"$work/udisks.log" 2>&1 &
udisks_pid=$!
for _ in $(seq 100); do
  timeout 5 dbus-send --system --print-reply --dest=org.freedesktop.UDisks2 /org/freedesktop/UDisks2 \
    org.freedesktop.DBus.ObjectManager.GetManagedObjects >/dev/null 2>&1 && break
  sleep 0.1
done

export XDG_RUNTIME_DIR="$work/xdg" XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME" "$HOME" "$work/bin"
cp "$exe" "$work/bin/Korvane"
cp "$raw" "$work/bin/korvane-raw"
export QT_SCALE_FACTOR="$scale"
name=station-$count
[ "$screen" = 1024x768 ] || name=$name-$screen
[ "$scale" = 1 ] || name=$name-x$scale
case ${LANG:-} in en*) name=$name-en ;; esac

cat >"$work/driver.sh" <<'DRIVER'
set -uo pipefail
out=$1 scale=$2 name=$3 korvane=$4 work=$5
fail_shot="$out/$name-failed.png"
source "$E2E_WINDOW_DRIVER"
shot() { xdotool mousemove 0 0; sleep 0.6; import -window root "$out/$name-$1.png"; }
# The rows' verdicts on the screen, green and red (the rows are coloured in their own time).
rows_coloured() {
  local colours
  shot done
  colours=$(convert "$out/$name-done.png" -format %c histogram:info:- | tr 'A-F' 'a-f')
  grep -q '#c6efc6' <<<"$colours" && grep -q '#f6bcbc' <<<"$colours"
}
# Waits for a helper to start under Korvane and end.
wait_helper() {
  local i started=0
  for i in $(seq 1800); do
    if pgrep -P "$pid" >/dev/null 2>&1; then started=1
    elif [ "$started" = 1 ]; then sleep 1; return 0
    elif [ "$i" -gt 300 ]; then return 1; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
"$korvane" --all &
pid=$!
wid=""
for _ in $(seq 150); do
  wid=$(xdotool search --onlyvisible --name '^(多盘测试|Many sticks at once)$' 2>/dev/null | head -n1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || fail "the station window did not appear"
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$wid")"
shot open
# 全选 is the first button of the bottom row, at the left; Enter is 开始 whatever has the focus.
click $(( 40 * scale )) $(( HEIGHT - 22 * scale ))
xdotool windowfocus --sync "$wid" key Return
wait_helper || fail "the batch's helper did not run to its end"
within 20 rows_coloured
# A double-click on the first row: that stick's map and lines in a window of their own; Esc.
xdotool mousemove --window "$wid" $(( 70 * scale )) $(( 72 * scale )) click --repeat 2 --delay 80 1
stick=$(find_window '(的磁盘图|^Map of .*)$')
[ -n "$stick" ] || fail "the double-click opened no window of the stick"
sleep 0.8
shot stick
close_with_esc "$stick" '(的磁盘图|^Map of .*)$' "Esc did not close the stick's window"
# 插入即测: the start of its caption, just right of 全选 (80 pixels wide); then one more stick
# is plugged in.
click $(( 130 * scale )) $(( HEIGHT - 22 * scale ))
cp "$work/udisks-plugged.json" "$work/udisks.json.new" && mv "$work/udisks.json.new" "$work/udisks.json"
wait_helper || fail "the stick plugged in did not start by itself"
shot plugged
xdotool windowfocus --sync "$wid" key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end Korvane"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Esc, not 0"
DRIVER

E2E_WINDOW_DRIVER="$here/window-driver.sh" \
  run_in_xvfb "${screen}x24" bash "$work/driver.sh" "$out" "$scale" "$name" "$work/bin/Korvane" "$work"
echo "the station ran the batch, then the stick plugged in; exit 0"

# The rows' colours: the counterfeit's red and the others' green are on the screen.
colours=$(convert "$out/$name-done.png" -format %c histogram:info:- | tr 'A-F' 'a-f')
grep -q '#c6efc6' <<<"$colours" || fail "no green row in $name-done.png"
grep -q '#f6bcbc' <<<"$colours" || fail "no red row in $name-done.png"
# The history: one run per stick and check, the counterfeit's among them.
/usr/bin/python3 - "$XDG_DATA_HOME/korvane/history.sqlite3" "$count" <<'PY' || fail "the history"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
runs = db.execute("SELECT check_name, verdict, real_bytes, claimed_bytes FROM run").fetchall()
print("history:", runs)
n = int(sys.argv[2])
assert len(runs) == n + 1, runs
fakes = [r for r in runs if r[2] < r[3]]
assert len(fakes) == 1 and fakes[0][2] == 128 << 20, fakes
PY

# Each stick came back where it was, as it was mounted, and through the stand-in UDisks2 (as the
# desktop shows it): unmounted and mounted once per helper run.
for s in "${sticks[@]}"; do
  findmnt -rn --mountpoint "$s/mnt" -o SOURCE | grep -qx "$(cat "$s/device")" ||
    fail "$s is not mounted back at $s/mnt"
  dev=$(cat "$s/device")
  grep -qx "Unmount $dev $s/mnt" "$work/udisks.log" || fail "$s was not unmounted through UDisks2: $(cat "$work/udisks.log")"
  grep -qx "Mount $dev $s/mnt" "$work/udisks.log" || fail "$s was not mounted back through UDisks2"
done
for m in "${mounted[@]}"; do umount "$m" || fail "unmounting $m"; done
mounted=()
echo "screenshots: $out/$name-{open,done,stick,plugged}.png"
