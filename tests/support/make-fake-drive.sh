#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A simulated counterfeit USB stick for a person to try: a FUSE file (slow_drive_fs.py) that
# announces one size and holds another, on a loop device. Needs root.
#
#   make-fake-drive.sh make [--claimed 2G] [--real 256M] [--kind wrap|drop_zeros|drop_garbage|honest]
#                           [--cache 0|16M|256M] [--bad-mibs 40,41] [--sector 512|4096]
#                           [--rate WRITE_MBPS/READ_MBPS (default 20/30; 0/0 uncapped)]
#       prints one line: "<device> <drive directory>"
#   make-fake-drive.sh hash <drive directory>
#       SHA-256 of every MiB the drive really holds (its real store), one line each
#   make-fake-drive.sh remove <drive directory>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
marker=made-by-make-fake-drive
die() { echo "make-fake-drive: $*" >&2; exit 1; }

bytes() {  # 256M, 2G, 4096 -> bytes
  numfmt --from=iec "$1"
}

cmd_make() {
  local claimed=2G real=256M kind=wrap cache=0 bad="" sector=512 rate=20/30
  while [ $# -gt 0 ]; do
    case $1 in
      --claimed) claimed=$2; shift 2 ;;
      --real) real=$2; shift 2 ;;
      --kind) kind=$2; shift 2 ;;
      --cache) cache=$2; shift 2 ;;
      --bad-mibs) bad=$2; shift 2 ;;
      --sector) sector=$2; shift 2 ;;
      --rate) rate=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  [ "$(id -u)" -eq 0 ] || die "needs root (FUSE, loop devices)"
  local dir
  dir=$(mktemp -d /var/tmp/korvane-fake-XXXXXX)
  touch "$dir/$marker"
  truncate -s "$(bytes "$real")" "$dir/backing.img"
  mkdir "$dir/fuse"
  local w=${rate%/*} r=${rate#*/}
  printf '{"write_bps": %s, "read_bps": %s, "faults": []}\n' "${w}e6" "${r}e6" >"$dir/control.json"
  setsid /usr/bin/python3 "$here/slow_drive_fs.py" --image "$dir/backing.img" \
    --mount "$dir/fuse" --control "$dir/control.json" --claimed-size "$(bytes "$claimed")" \
    --kind "$kind" --cache-bytes "$(bytes "$cache")" --bad-mibs "$bad" \
    </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  local i
  for i in $(seq 100); do
    [ -f "$dir/fuse/disk.img" ] && break
    sleep 0.1
  done
  [ -f "$dir/fuse/disk.img" ] || { cat "$dir/server.log" >&2; die "the FUSE server did not start"; }
  local dev try
  # losetup attaches read-only, silently, when it cannot open the file for writing: now and then
  # the FUSE file refuses that just after it appeared (mkfs then fails with EPERM). Try again.
  for try in 1 2 3 4 5; do
    dev=$(losetup -f --show --direct-io=on --sector-size "$sector" "$dir/fuse/disk.img")
    [ "$(blockdev --getro "$dev")" = 0 ] && break
    losetup -d "$dev"
    dev=""
    sleep 0.3
  done
  [ -n "$dev" ] || die "the loop device stays read-only on $dir/fuse/disk.img"
  echo "$dev" >"$dir/device"
  echo "$dev $dir"
}

check_dir() {
  [ -f "$1/$marker" ] || die "$1 was not made by this script"
}

cmd_hash() {
  check_dir "$1"
  python3 - "$1/backing.img" <<'PY'
import hashlib, sys
with open(sys.argv[1], "rb") as f:
    while True:
        b = f.read(1 << 20)
        if not b:
            break
        print(hashlib.sha256(b).hexdigest())
PY
}

cmd_remove() {
  local dir=$1
  check_dir "$dir"
  local dev
  for dev in $(losetup -n -O NAME -j "$dir/fuse/disk.img" 2>/dev/null); do
    losetup -d "$dev" || true
  done
  for _ in $(seq 30); do
    [ -z "$(losetup -j "$dir/fuse/disk.img" 2>/dev/null)" ] && break
    sleep 0.1
  done
  fusermount3 -u "$dir/fuse" 2>/dev/null || fusermount3 -u -z "$dir/fuse" 2>/dev/null || true
  if [ -f "$dir/server.pid" ]; then
    local pid
    pid=$(cat "$dir/server.pid")
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "slow_drive_fs.py.*$dir"; then
      kill "$pid" 2>/dev/null || true
    fi
  fi
  mountpoint -q "$dir/fuse" && die "still mounted: $dir/fuse"
  rm -rf "$dir"
}

case ${1:-} in
  make) shift; cmd_make "$@" ;;
  hash) shift; cmd_hash "$@" ;;
  remove) shift; cmd_remove "$@" ;;
  *) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2; exit 2 ;;
esac
