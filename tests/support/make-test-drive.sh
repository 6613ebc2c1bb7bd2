#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Throwaway drives for scripts: an image file under /var/tmp/korvane-XXXXXX on a loop device
# (--direct-io=on), formatted and mounted. Needs root.
#
#   make-test-drive.sh make [--fs ext4|btrfs|xfs|exfat|none] [--size 512M] [--label NAME]
#                           [--options MOUNT-OPTIONS]
#       prints one line: "<mount point> <device>" (mount point is "-" with --fs none), e.g.
#       read -r mnt dev < <(make-test-drive.sh make --fs exfat --size 256M)
#   make-test-drive.sh settle <mount point>
#       unmounts and mounts again as made (the FUSE driver gone from the device in between): the
#       file system's own writes at an unmount and a mount (exFAT's share in use, ext4's mount
#       count) are made before a comparison of the stick's bytes
#   make-test-drive.sh hash <mount point>
#       SHA-256 of every MiB of the device as its file system leaves it unmounted (every driver
#       gone from it), one line each; mounted again as made afterwards
#   make-test-drive.sh remove <mount point | device | drive directory>
#       unmounts, detaches every loop device over the image, removes the directory. Safe to
#       call twice; refuses anything this script did not make.
set -euo pipefail

marker=made-by-make-test-drive
die() { echo "make-test-drive: $*" >&2; exit 1; }

umount_retry() {  # <mount point>
  local mnt=$1 i
  for i in $(seq 30); do
    mountpoint -q "$mnt" 2>/dev/null || return 0
    umount "$mnt" 2>/dev/null && return 0
    sleep 0.1
  done
  umount -l "$mnt" 2>/dev/null || true
}

detach_all() {  # <image>: every loop device over it, including ones someone else attached
  local img=$1 dev i
  for i in $(seq 30); do
    local devs
    devs=$(losetup -n -O NAME -j "$img" 2>/dev/null || true)
    [ -z "$devs" ] && return 0
    for dev in $devs; do losetup -d "$dev" 2>/dev/null || true; done
    sleep 0.1
  done
  echo "make-test-drive: still attached: $(losetup -j "$img")" >&2
}

remove_dir() {  # <drive directory>
  local dir=$1
  umount_retry "$dir/mnt"
  detach_all "$dir/drive.img"
  if findmnt -rn -o TARGET | grep -q "^$dir/"; then
    die "something is still mounted under $dir; left in place"
  fi
  rm -rf "$dir"
}

mount_as() {  # <fs> <device> <mount point> <options or "">
  local o=()
  [ -n "$4" ] && o=(-o "$4")
  if [ "$1" = exfat ]; then
    mount.exfat-fuse "$2" "$3" "${o[@]}" >/dev/null
  else
    mount -t "$1" "${o[@]}" "$2" "$3"
  fi
}

cmd_make() {
  local fs=ext4 size=512M label="" options=""
  while [ $# -gt 0 ]; do
    case $1 in
      --fs) fs=$2; shift 2 ;;
      --size) size=$2; shift 2 ;;
      --label) label=$2; shift 2 ;;
      --options) options=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  [ "$(id -u)" -eq 0 ] || die "needs root (loop devices and mounts)"
  local dir
  dir=$(mktemp -d /var/tmp/korvane-XXXXXX)
  : >"$dir/$marker"
  # Undo a half-made drive on any failure below.
  trap 'remove_dir "$dir" >/dev/null 2>&1 || true' ERR
  truncate -s "$size" "$dir/drive.img"
  local dev
  dev=$(losetup -f --show --direct-io=on "$dir/drive.img")
  local mnt=-
  if [ "$fs" != none ]; then
    local l=()
    [ -n "$label" ] && l=(-L "$label")
    case $fs in
      ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "${l[@]}" "$dev" ;;
      btrfs) mkfs.btrfs -q -f "${l[@]}" "$dev" >/dev/null ;;
      xfs) TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f "${l[@]}" "$dev" ;;
      exfat) mkfs.exfat "${l[@]}" "$dev" >/dev/null ;;
      *) false ;;
    esac || { echo "make-test-drive: cannot format as '$fs'" >&2; false; }
    mnt=$dir/mnt
    mkdir "$mnt"
    printf '%s\n%s\n%s\n' "$fs" "$dev" "$options" >"$dir/mounted-as"
    mount_as "$fs" "$dev" "$mnt" "$options"
  fi
  trap - ERR
  echo "$mnt $dev"
}

cmd_settle() {
  [ $# -eq 1 ] || die "usage: settle <mount point>"
  local mnt=${1%/} dir fs dev options
  dir=$(dirname "$mnt")
  [ -e "$dir/$marker" ] && [ -e "$dir/mounted-as" ] || die "$mnt was not made by this script"
  { read -r fs; read -r dev; read -r options; } <"$dir/mounted-as"
  umount_retry "$mnt"
  local i
  for i in $(seq 100); do fuser -s "$dev" 2>/dev/null || break; sleep 0.05; done
  mount_as "$fs" "$dev" "$mnt" "$options"
}

cmd_hash() {
  [ $# -eq 1 ] || die "usage: hash <mount point>"
  local mnt=${1%/} dir fs dev options i mib
  dir=$(dirname "$mnt")
  [ -e "$dir/$marker" ] && [ -e "$dir/mounted-as" ] || die "$mnt was not made by this script"
  { read -r fs; read -r dev; read -r options; } <"$dir/mounted-as"
  umount_retry "$mnt"
  for i in $(seq 100); do fuser -s "$dev" 2>/dev/null || break; sleep 0.05; done
  mib=$(( $(blockdev --getsize64 "$dev") >> 20 ))
  for i in $(seq 0 $((mib - 1))); do
    dd if="$dev" bs=1M skip="$i" count=1 iflag=direct status=none | sha256sum
  done
  mount_as "$fs" "$dev" "$mnt" "$options"
}

cmd_remove() {
  [ $# -eq 1 ] || die "usage: remove <mount point | device | drive directory>"
  local arg=$1 dir=""
  if [ -b "$arg" ]; then
    local back
    back=$(losetup -n -O BACK-FILE "$arg" 2>/dev/null || true)
    back=${back% (deleted)}
    if [ -z "$back" ]; then
      echo "make-test-drive: $arg is not attached; nothing to remove" >&2
      return 0
    fi
    dir=$(dirname "$back")
  else
    dir=${arg%/}
    [ "$(basename "$dir")" = mnt ] && dir=$(dirname "$dir")
  fi
  case $dir in
    /var/tmp/korvane-??????) ;;
    *) die "$arg is not a drive made by this script" ;;
  esac
  if [ ! -d "$dir" ]; then
    echo "make-test-drive: $dir is already gone" >&2
    return 0
  fi
  [ -e "$dir/$marker" ] || die "$dir was not made by this script; left alone"
  remove_dir "$dir"
}

case ${1:-} in
  make) shift; cmd_make "$@" ;;
  settle) shift; cmd_settle "$@" ;;
  hash) shift; cmd_hash "$@" ;;
  remove) shift; cmd_remove "$@" ;;
  *) die "usage: $0 make [--fs TYPE] [--size SIZE] [--label NAME] [--options OPTS] | settle MNT | hash MNT | remove PATH" ;;
esac
