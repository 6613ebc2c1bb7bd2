#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program chooses its stick. The .deb made from this build is unpacked into a
# scratch root and its Korvane is started by a user who is not root, in a real window under Xvfb,
# inside a private mount namespace without a system bus (so the drives are found from mountinfo
# and sysfs) and with an empty record folder:
#   1. No PATH and no drive offered: the waiting box; 取消 (Esc) ends Korvane with status 0, and no
#      work file is made anywhere.
#   2. No PATH, a drive plugged in while the box waits (an exFAT loop drive over the user's own
#      image): the window opens on that drive, its work file in the drive's root.
#   3. PATH = a second such drive: the window tests that drive; the drive page names it.
#   4. No PATH with both drives mounted: the chooser; the second row and Enter test the second.
#   5. PATH on the system disk: a box says so; status 2, no work file.
#   6. PATH = an ext4 drive whose root is root's: a box names the drive and why; status 1.
#   7. A system bus with UDisks2 on it (a stand-in that offers the first drive only, while
#      mountinfo shows two): no chooser, the window opens on that drive.
# Screenshots go to the screenshot folder. The screen is KORVANE_E2E_SCREEN (1024x768x24 unless
# set); QT_SCALE_FACTOR passes through. Exit 77 (skipped) where root, a loop device, the package
# tools or the X tools are missing.
#   which-stick.sh <build directory> <directory for the screenshots>
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
user=ktest
skip() { echo "SKIP: $*"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"  # xvfb_start, xvfb_stop
. "$here/own-namespace.sh"
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace, loop drives and a test user"
for tool in cpack dpkg-deb unshare runuser useradd losetup mkfs.exfat mount.exfat-fuse mkfs.ext4 \
  Xvfb xdotool import; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done

own_namespace "$@"

# ---- inside the private mount namespace ----
work=$(mktemp -d /var/tmp/korvane-which-stick-XXXXXX)
chmod 0711 "$work"
cd "$work"  # the user's programs start here, not in a build tree the user may not enter
mounts=() devices=() xvfb_pid="" korvane_pid="" bus_pid="" udisks_pid=""
cleanup() {
  set +e
  [ -n "$korvane_pid" ] && kill "$korvane_pid" 2>/dev/null && wait "$korvane_pid" 2>/dev/null
  xvfb_stop
  [ -n "$udisks_pid" ] && kill "$udisks_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  for d in "${devices[@]}"; do losetup -d "$d" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user" ||
  id "$user" >/dev/null 2>&1 ||  # made meanwhile by another test run at once
  skip "the test user $user could not be made"
uid=$(id -u "$user")
gid=$(id -g "$user")
# No system bus here: the drives come from mountinfo and sysfs whatever the machine runs.
mount -t tmpfs -o mode=0755 tmpfs /run/dbus 2>/dev/null || skip "no tmpfs on /run/dbus"

# ---- the package ---------------------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/deb/korvane_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no .deb"
root="$work/root"
dpkg-deb -x "$deb" "$root"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
korvane="$root$prefix/bin/Korvane"
[ -x "$korvane" ] || fail "the package holds no $prefix/bin/Korvane"
echo "package: $(basename "$deb"), unpacked under $root"

# ---- drives --------------------------------------------------------------------------------------
# Each sets drive_mnt and drive_dev (in this shell: cleanup must know them).
# An exFAT drive over an image file of the user's own, as the desktop mounts one for the user.
users_drive() {  # name
  local img="$work/$1.img" mnt="$work/media/$1" dev
  truncate -s 64M "$img"
  chown "$uid:$gid" "$img"
  dev=$(losetup -f --show --direct-io=on "$img") || skip "no loop device could be attached"
  devices+=("$dev")
  mkfs.exfat -L "$1" "$dev" >/dev/null
  mkdir -p "$mnt"
  mount.exfat-fuse -o "allow_other,uid=$uid,gid=$gid,umask=0022" "$dev" "$mnt" >/dev/null 2>&1 ||
    skip "mount.exfat-fuse failed"
  mounts+=("$mnt")
  drive_mnt=$mnt drive_dev=$dev
}
# An ext4 drive on root's image, its root folder root's: the user may not write there.
roots_drive() {  # name
  local img="$work/$1.img" mnt="$work/media/$1" dev
  truncate -s 64M "$img"
  dev=$(losetup -f --show --direct-io=on "$img") || skip "no loop device could be attached"
  devices+=("$dev")
  mkfs.ext4 -q -F -L "$1" -E lazy_itable_init=0,lazy_journal_init=0 "$dev"
  mkdir -p "$mnt"
  mount "$dev" "$mnt" || skip "mounting $dev failed"
  mounts+=("$mnt")
  drive_mnt=$mnt drive_dev=$dev
}
mkdir -p "$work/media"
chmod 0755 "$work/media"

# ---- the display and the user's Korvane -------------------------------------------------------
xvfb_start "${KORVANE_E2E_SCREEN:-1024x768x24}" "$work/xvfb.log" ||
  skip "Xvfb did not start: $(cat "$work/xvfb.log")"
install -d -m 0700 -o "$uid" -g "$gid" "$work/xdg" "$work/home"

start() {  # log-name args...: Korvane as the user, in the background
  local name=$1
  shift
  runuser -u "$user" -- env -i DISPLAY="$DISPLAY" HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=xcb ${QT_SCALE_FACTOR:+QT_SCALE_FACTOR=$QT_SCALE_FACTOR} \
    "$korvane" "$@" >"$work/$name.log" 2>&1 &
  korvane_pid=$!
}
window() {  # title: prints the id of the first visible window with exactly that title (30 s)
  local wid
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    kill -0 "$korvane_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
shot() {  # window-id name
  sleep 0.6
  import -window "$1" "$out/$2.png"
}
keys() {  # window-id keys...
  local wid=$1
  shift
  xdotool windowfocus --sync "$wid" key "$@"
}
ended() {  # name want-status
  local status=0
  for _ in $(seq 300); do kill -0 "$korvane_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$korvane_pid" 2>/dev/null && fail "$1: Korvane did not end"
  wait "$korvane_pid" || status=$?
  korvane_pid=""
  [ "$status" -eq "$2" ] || { cat "$work/$1.log"; fail "$1: exit status $status, not $2"; }
}
workfile() { echo "$1/.~DiverTestTemp\$\$\$"; }
no_workfile_anywhere() {  # name
  local f
  for f in "/" "$work/media"/*; do
    [ ! -e "$(workfile "$f")" ] || fail "$1: a work file was made in $f"
  done
}
# The main window on the drive at `mnt`: its work file is there; the drive page is photographed;
# Esc ends Korvane with status 0 and the work file goes.
main_window_on() {  # name mnt
  local wid
  wid=$(window Korvane) || { cat "$work/$1.log"; fail "$1: the main window did not appear"; }
  for _ in $(seq 50); do [ -f "$(workfile "$2")" ] && break; sleep 0.1; done
  [ -f "$(workfile "$2")" ] || fail "$1: no work file in $2"
  [ "$(stat -c %u "$(workfile "$2")")" = "$uid" ] || fail "$1: the work file is not the user's"
  shot "$wid" "$1"
  keys "$wid" Escape
  ended "$1" 0
  [ ! -e "$(workfile "$2")" ] || fail "$1: the work file was left behind"
}

# 1. Nothing to offer: the waiting box, then 取消.
start waiting
wid=$(window "Korvane - Insert a USB Drive") || { cat "$work/waiting.log"; fail "no waiting box"; }
shot "$wid" which-stick-waiting
no_workfile_anywhere waiting
keys "$wid" Escape
ended waiting 0
no_workfile_anywhere waiting
echo "1. no drive: the waiting box; 取消 ends with status 0, no work file"

# 2. A drive plugged in while the box waits.
start plugged
wid=$(window "Korvane - Insert a USB Drive") || { cat "$work/plugged.log"; fail "no waiting box"; }
users_drive STICKA
mnt_a=$drive_mnt dev_a=$drive_dev
main_window_on which-stick-plugged-in "$mnt_a"
echo "2. $dev_a plugged in while waiting: the window opened on it"

# 3. PATH: the drive that holds it.
users_drive STICKB
mnt_b=$drive_mnt dev_b=$drive_dev
mkdir -p "$mnt_b/photos"
start path "$mnt_b/photos"
main_window_on which-stick-drive-page "$mnt_b"
grep -q "Init The File Failure" "$work/path.log" && fail "3: Init The File Failure"
echo "3. PATH on $dev_b: the window tested that drive"

# 4. Two drives: the chooser; the second row.
start chooser
wid=$(window "Korvane - Choose a USB Drive") || { cat "$work/chooser.log"; fail "no chooser"; }
shot "$wid" which-stick-chooser
keys "$wid" Down Return
main_window_on which-stick-chosen "$mnt_b"
echo "4. two drives: the chooser; the second row tested"

# 5. A PATH on the system disk.
if [ "$(findmnt -n -o SOURCE -T /var/tmp | cut -c1-5)" = /dev/ ]; then
  start system /var/tmp
  wid=$(window Korvane) || { cat "$work/system.log"; fail "5: no box"; }
  shot "$wid" which-stick-system-disk
  grep -q "在系统盘" "$work/system.log" || { cat "$work/system.log"; fail "5: the reason was not given"; }
  keys "$wid" Return
  ended system 2
  no_workfile_anywhere system
  echo "5. PATH on the system disk: refused with a box, status 2"
else
  echo "5. skipped: /var/tmp is on no block device here ($(findmnt -n -o SOURCE -T /var/tmp))"
fi

# 6. A drive the user may not write to.
roots_drive ROOTS
mnt_c=$drive_mnt
start readonly "$mnt_c"
wid=$(window Korvane) || { cat "$work/readonly.log"; fail "6: no box"; }
shot "$wid" which-stick-not-writable
grep -q "用户 $user 没有在那里写文件的权限" "$work/readonly.log" && grep -q "U 盘 $mnt_c" "$work/readonly.log" ||
  { cat "$work/readonly.log"; fail "6: the box did not name the drive and why"; }
keys "$wid" Return
ended readonly 1
[ ! -e "$(workfile "$mnt_c")" ] || fail "6: a work file was made"
echo "6. a drive the user may not write: a box names it and why, status 1"

# 7. UDisks2 on the system bus: what it offers counts, not what mountinfo shows.
if /usr/bin/python3 -c 'import dbus, dbus.service; from gi.repository import GLib' 2>/dev/null; then
  cat >"$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <!-- A session-type bus at the system bus's address: the system type's checks hang here. -->
  <type>session</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
  bus_pid=$!
  for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
  [ -S /run/dbus/system_bus_socket ] || fail "7: the stand-in system bus would not start: $(cat "$work/bus.log")"
  printf '{"blocks": [{"device": "%s", "mount_points": ["%s"], "size": 67108864, "label": "STICKA", "type": "exfat", "version": "1.0"}]}\n' \
    "$dev_a" "$mnt_a" >"$work/udisks.json"
  /usr/bin/python3 "$here/../support/fake_udisks.py" unix:path=/run/dbus/system_bus_socket \
    "$work/udisks.json" >"$work/udisks.log" 2>&1 &
  udisks_pid=$!
  for _ in $(seq 100); do
    timeout 5 dbus-send --system --print-reply --dest=org.freedesktop.UDisks2 /org/freedesktop/UDisks2 \
      org.freedesktop.DBus.ObjectManager.GetManagedObjects >/dev/null 2>&1 && break
    sleep 0.1
  done
  start udisks
  main_window_on which-stick-udisks "$mnt_a"
  echo "7. UDisks2 on the system bus offers one drive: the window opened on it, no chooser"
else
  echo "7. skipped: /usr/bin/python3 lacks python3-dbus or python3-gi (scripts/install-deps.sh)"
fi

echo "PASS; screenshots: $out/which-stick-*.png"
