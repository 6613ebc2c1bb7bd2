#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The portable folder on a machine that has nothing: a minimal Debian bookworm tree (debootstrap
# --variant=minbase: no Qt, no fonts, no X libraries), the folder copied onto an exFAT stick whose
# files have no execute bit (as a desktop mounts a FAT32 stick), started with
# `sh …/Korvane/korvane.sh` inside the tree as a non-root user, against an X server (Xvfb) run
# outside with its socket bound in.
#   - the main window appears, and the work file in the stick's root;
#   - the window's Chinese text is drawn from the bundled font: its labels look as they do in
#     the same run on this machine, and not as they do with the font taken out of the folder;
#   - Esc ends Korvane with status 0.
# The tree is cached under /var/tmp (made once per machine, about a minute); a half-made cache
# is made again. Exit 77 (skipped, with the reason) where the tree or the stick cannot be made.
#   bare-machine.sh <build directory> <directory for the screenshots>
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
support="$here/../support/make-test-drive.sh"
. "$here/xvfb.sh"  # xvfb_start, xvfb_stop
. "$here/own-namespace.sh"
cache=/var/tmp/korvane-bookworm-minbase
cache_version="minbase bookworm, user ktest 4242, v1"
mirror=${KORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
uid=4242

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
started=$(date +%s.%N)
elapsed() { printf '%.1f s' "$(echo "$(date +%s.%N) - $started" | bc)"; }

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot, loop devices, mounts)"
for tool in debootstrap chroot unshare Xvfb xdotool import compare mkfs.exfat mount.exfat-fuse \
  losetup flock bc; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ "$(uname -m)" = x86_64 ] || skip "the portable folder is for x86-64"
own_namespace "$@"

work=$(mktemp -d /var/tmp/korvane-bare-XXXXXX)
mnt="" xvfb_pid="" korvane_pid=""
cleanup() {
  set +e
  [ -n "$korvane_pid" ] && kill -KILL "$korvane_pid" 2>/dev/null
  xvfb_stop
  [ -n "$mnt" ] && "$support" remove "$mnt" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the bare tree, cached ---------------------------------------------------------------------
# A tree counts only with its marker, written last; anything else under the cache's name is a
# leftover of an interrupted run and is made again. The lock keeps two runs from making it at once.
make_tree() {
  local partial
  for partial in "$cache" "$cache".partial-*; do
    [ -e "$partial" ] || continue
    if findmnt -rn -o TARGET | grep -q "^$partial\(/\|$\)"; then
      skip "something is mounted under $partial; leaving it alone"
    fi
    rm -rf --one-file-system "$partial"
  done
  partial=$(mktemp -d "$cache.partial-XXXXXX")
  chmod 0755 "$partial"
  echo "Making the bare bookworm tree (once per machine) from $mirror ..."
  if ! debootstrap --variant=minbase bookworm "$partial" "$mirror" >"$work/debootstrap.log" 2>&1; then
    rm -rf --one-file-system "$partial"
    if grep -qiE "couldn't download|failed getting release|resolv|connection|network" \
      "$work/debootstrap.log"; then
      skip "the Debian mirror $mirror cannot be reached: $(grep -m1 -iE 'E:|W:' "$work/debootstrap.log")"
    fi
    cat "$work/debootstrap.log" >&2
    fail "debootstrap failed"
  fi
  chroot "$partial" useradd -m -u "$uid" -s /bin/sh ktest
  echo "$cache_version" >"$partial/.korvane-bare-tree"
  mv "$partial" "$cache"
}
exec 9>/var/tmp/korvane-bookworm-minbase.lock
flock 9
if [ "$(cat "$cache/.korvane-bare-tree" 2>/dev/null)" != "$cache_version" ]; then
  # Reach the mirror first, so an offline machine skips quickly and says why.
  host=${mirror#*://}
  host=${host%%/*}
  getent hosts "$host" >/dev/null || skip "the Debian mirror $mirror cannot be reached (no address for $host)"
  make_tree
fi
flock -u 9
tree=$cache
for gone in usr/lib/x86_64-linux-gnu/libQt6Core.so.6 usr/lib/x86_64-linux-gnu/libX11.so.6 \
  usr/lib/x86_64-linux-gnu/libfontconfig.so.1 usr/share/fonts; do
  [ ! -e "$tree/$gone" ] || fail "the bare tree is not bare: it has /$gone"
done
echo "bare tree ready: $tree ($(elapsed))"

# ---- the portable folder on an exFAT stick without execute bits --------------------------------
cmake --install "$build" --component portable --prefix "$work/Korvane" --strip >/dev/null
read -r mnt dev < <("$support" make --fs exfat --size 256M --label STICK \
  --options "allow_other,uid=$uid,gid=$uid,fmask=0133,dmask=0022") ||
  skip "no exFAT loop drive could be made"
[ -n "$mnt" ] || skip "no exFAT loop drive could be made"
cp -r "$work/Korvane" "$mnt/Korvane"
[ ! -x "$mnt/Korvane/Korvane" ] || fail "the stick gives execute bits; the launcher's loader path is not tested"
workfile="$mnt/.~DiverTestTemp\$\$\$"
# A copy of the folder without its font: how the windows look on this tree without it.
cp -r "$work/Korvane" "$mnt/NoFont"
rm -rf "$mnt/NoFont/fonts"
echo "stick: $dev at $mnt, exFAT, files rw-r--r-- ($(elapsed))"

# ---- X server outside ----------------------------------------------------------------------------
xvfb_start 1024x768x24 "$work/xvfb.log" || skip "Xvfb did not start: $(cat "$work/xvfb.log")"

find_window() {  # 30 s at most
  local wid
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -n1)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}

# Runs Korvane once: `where` is "host" (this machine, as root) or "bare" (the tree, as ktest);
# `folder` the folder's name on the stick. Leaves the window's picture in $out/bare-<name>.png and
# the window's labels (its left column, all Chinese) in $work/<name>-labels.png.
run_korvane() {  # where folder name
  local where=$1 folder=$2 name=$3 wid status
  if [ "$where" = host ]; then
    env -i DISPLAY="$DISPLAY" HOME="$work" PATH=/usr/bin:/bin LANG=C.UTF-8 \
      XDG_RUNTIME_DIR="$work/xdg" sh "$mnt/$folder/korvane.sh" >"$work/$name.log" 2>&1 &
    korvane_pid=$!
  else
    unshare --mount --propagation private bash -c '
      set -e
      tree=$1 stick=$2
      mount -t proc proc "$tree/proc"
      mount --bind /dev "$tree/dev"
      mount -t tmpfs -o mode=1777 tmpfs "$tree/tmp"
      mkdir -p "$tree/tmp/.X11-unix" "$tree/media/STICK"
      mount --bind /tmp/.X11-unix "$tree/tmp/.X11-unix"
      mount --bind "$stick" "$tree/media/STICK"
      # A desktop always has udev'"'"'s database: the drive page names the file system from it.
      if [ -d /run/udev ]; then
        mkdir -p "$tree/run/udev"
        mount --bind -o ro /run/udev "$tree/run/udev"
      fi
      install -d -m 0700 -o '"$uid"' -g '"$uid"' "$tree/tmp/xdg"
      exec chroot --userspec='"$uid:$uid"' "$tree" env -i DISPLAY="$3" HOME=/home/ktest \
        PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/xdg sh "/media/STICK/$4/korvane.sh"
    ' _ "$tree" "$mnt" "$DISPLAY" "$folder" >"$work/$name.log" 2>&1 &
    korvane_pid=$!
  fi
  wid=$(find_window) || { cat "$work/$name.log"; fail "$name: the main window did not appear"; }
  for _ in $(seq 50); do [ -f "$workfile" ] && break; sleep 0.1; done
  [ -f "$workfile" ] || { cat "$work/$name.log"; fail "$name: no work file in the stick's root"; }
  [ "$where" = host ] || [ "$(stat -c %u "$workfile")" = "$uid" ] ||
    fail "$name: the work file is not the user's"
  sleep 0.7
  import -window "$wid" "$out/bare-$name.png"
  # The drive page's labels: 卷标：, 文件系统：, … down the window's left side.
  convert "$out/bare-$name.png" -crop 90x260+16+40 +repage "$work/$name-labels.png"
  xdotool windowfocus --sync "$wid" key Escape
  for _ in $(seq 300); do kill -0 "$korvane_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$korvane_pid" 2>/dev/null && fail "$name: Esc did not end Korvane"
  status=0
  wait "$korvane_pid" || status=$?
  korvane_pid=""
  [ "$status" -eq 0 ] || { cat "$work/$name.log"; fail "$name: exit status $status after Esc"; }
  [ ! -e "$workfile" ] || fail "$name: the work file was left behind"
  echo "$name: window, work file, Esc → status 0 ($(elapsed))"
}

differing() {  # pixels that differ between two label pictures, blurred to forgive anti-aliasing
  local a="$work/a.png" b="$work/b.png"
  convert "$1" -colorspace Gray -blur 0x1.5 "$a"
  convert "$2" -colorspace Gray -blur 0x1.5 "$b"
  compare -metric AE -fuzz 10% "$a" "$b" null: 2>&1 | cut -d' ' -f1 || true
}
ink() {  # dark pixels in a label picture
  convert "$1" -colorspace Gray -threshold 50% -negate -format '%[fx:round(mean*w*h)]' info:
}

run_korvane host Korvane host
run_korvane bare Korvane bare
run_korvane bare NoFont bare-nofont

ink_bare=$(ink "$work/bare-labels.png")
same=$(differing "$work/host-labels.png" "$work/bare-labels.png")
without=$(differing "$work/host-labels.png" "$work/bare-nofont-labels.png")
echo "labels: $ink_bare dark pixels in the bare tree; differing from this machine's:" \
  "$same pixels with the font, $without without it"
[ "$ink_bare" -gt 300 ] || fail "the labels are (nearly) empty in the bare tree"
[ "$without" -gt 500 ] || fail "without its font the folder draws the labels as with it: the check cannot tell"
[ "$same" -lt $((without / 10)) ] ||
  fail "the bare tree draws the labels unlike this machine ($same pixels differ; $without without the font)"
if grep -iE "could not (load|find) the qt platform plugin|cannot open shared object" "$work"/bare*.log; then
  fail "the folder misses a library or plugin"
fi
echo "Korvane's messages in the bare tree:"
sed 's/^/  | /' "$work/bare.log"
echo "PASS in $(elapsed); screenshots: $out/bare-host.png $out/bare-bare.png $out/bare-bare-nofont.png"
