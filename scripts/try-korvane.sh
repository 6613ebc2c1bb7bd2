#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Korvane and starts it the way it is meant to be used: copied onto a drive and started
# from there. The drive is a throwaway one (an image file on a loop device, formatted and
# mounted) that is removed again when Korvane ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/install-deps.sh
cmake --preset default -DKORVANE_BUILD_UI=ON >/dev/null
cmake --build --preset default --target Korvane
exe="$here/build/ui/Korvane"

work=$(mktemp -d /var/tmp/korvane-try-XXXXXX)
img="$work/stick.img"
mnt="" dev="" how=""
cleanup() {
  set +e
  if [ "$how" = root ]; then
    umount "$mnt" 2>/dev/null; losetup -d "$dev" 2>/dev/null
  elif [ "$how" = udisks ]; then
    udisksctl unmount -b "$dev" >/dev/null 2>&1; udisksctl loop-delete -b "$dev" >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A 512 MiB drive: as root directly, otherwise through udisks where the desktop offers it.
why=""
truncate -s 512M "$img"
if [ "$(id -u)" -eq 0 ]; then
  if dev=$(losetup -f --show --direct-io=on "$img" 2>/dev/null); then
    how=root
    mkfs.ext4 -q -F -L KORVANE -E lazy_itable_init=0,lazy_journal_init=0 "$dev"
    mnt="$work/KORVANE"; mkdir -p "$mnt"
    mount "$dev" "$mnt" || { why="mounting $dev failed"; }
  else
    why="no loop device could be attached (is the loop module available?)"
  fi
elif command -v udisksctl >/dev/null; then
  mkfs.ext4 -q -F -L KORVANE -E root_owner="$(id -u):$(id -g)" "$img"
  if out=$(udisksctl loop-setup -f "$img" 2>&1); then
    dev=$(grep -o '/dev/loop[0-9]*' <<<"$out" | head -n1); how=udisks
    mnt=$(udisksctl mount -b "$dev" 2>&1 | sed -n 's/^Mounted .* at \(.*\)$/\1/p' | sed 's/\.$//')
    [ -n "$mnt" ] || why="udisks could not mount $dev"
  else
    why="udisks refused to set up a loop device: $out"
  fi
else
  why="not root, and udisksctl is not available"
fi

if [ -n "$why" ] || [ -z "$mnt" ]; then
  echo "No throwaway drive could be made: ${why:-unknown reason}."
  echo "Starting Korvane from the build directory: it offers the USB sticks that are plugged in,"
  echo "or waits for one (Cancel, 取消 in Chinese, ends it)."
  target="$exe"
else
  mkdir -p "$mnt/tools"
  cp "$exe" "$mnt/tools/Korvane"
  # The raw checks run in the helper beside the program.
  helper="$(dirname "$exe")/korvane-raw"
  [ -f "$helper" ] && cp "$helper" "$mnt/tools/korvane-raw"
  target="$mnt/tools/Korvane"
  echo "Throwaway drive $dev mounted at $mnt; starting $target"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$target" || true
else
  shot="$here/build/korvane-window.png"
  echo "No display: running Korvane in a virtual display (Xvfb)."
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/xdg}
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & pid=$!
    for _ in $(seq 100); do xdotool search --name "^Korvane$" >/dev/null 2>&1 && break; sleep 0.2; done
    sleep 1
    import -window root "$2"
    # Esc on the main window ends Korvane as its close box does; SIGTERM ends it cleanly too.
    xdotool search --name "^Korvane$" windowfocus --sync key Escape >/dev/null 2>&1
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -TERM "$pid"
    wait "$pid"' _ "$target" "$shot" || true
  echo "Screenshot of the window: $shot"
fi
