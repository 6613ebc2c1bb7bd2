#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made from this build with cpack and unpacked into a scratch root: the menu
# entry names a program and an icon that are there, the example profile is a conffile, the
# helper sits where the polkit action says (when the helper is built), no library search path
# of the portable folder is left in the program, dependencies were computed, and the unpacked
# Korvane answers --help and --version without a display.
# Exit 77 (skipped) where cpack or dpkg-deb is missing.
#   deb-package.sh <build directory>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb readelf; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

work=$(mktemp -d /tmp/korvane-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/korvane_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no .deb"
root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# Dependencies were computed from the program's libraries, not only the hand-written ones.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libqt6dbus6 libudev1 libc6 fonts-wqy-microhei qt6-translations-l10n; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# The menu entry: its program is on PATH's /usr/bin and its icon is in the hicolor theme.
desktop="$root$prefix/share/applications/korvane.desktop"
[ -f "$desktop" ] || fail "no menu entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
# The entry's own Exec is the first; the station action's follows, with --all.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -n 1)
grep -qx 'Exec=Korvane --all' "$desktop" || fail "the menu entry has no station action"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$root$prefix/bin/$exec_name" ] || fail "the menu entry starts $exec_name, which is not in $prefix/bin"
sizes=$(cd "$root$prefix/share/icons/hicolor" && ls -d */apps/"$icon".png 2>/dev/null | cut -d/ -f1 | tr '\n' ' ')
[ "$(wc -w <<<"$sizes")" -ge 4 ] || fail "icon $icon is in too few sizes: $sizes"
for png in "$root$prefix"/share/icons/hicolor/*/apps/"$icon".png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  file "$png" | grep -q "${size/x/ x } *," || fail "$png is not $size: $(file -b "$png")"
done
grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Categories=.*System;.*Utility;' "$desktop" ||
  fail "the menu entry lacks its Chinese name or its categories"

# Every file under /etc is a conffile, so an edited profile survives an upgrade.
while read -r etc; do
  grep -qx "${etc#.}" "$work/control/conffiles" || fail "${etc#.} is not a conffile"
done < <(cd "$root" && find ./etc -type f)
grep -q '^\[DiskInfo\]' "$root/etc/Korvane.ini" || fail "the example profile has no [DiskInfo] section"

# The system install carries no library search path (the portable folder's $ORIGIN/lib, or the
# build tree's padding, whose empty entries would mean the current directory for a root helper).
while read -r elf; do
  ! readelf -d "$elf" 2>/dev/null | grep -qE 'RPATH|RUNPATH' ||
    fail "${elf#"$root"} keeps a library search path: $(readelf -d "$elf" | grep -E 'RPATH|RUNPATH')"
done < <(find "$root" -type f -perm -u+x)

# The helper and its polkit action agree on its path.
policy=$(ls "$root$prefix"/share/polkit-1/actions/*.policy 2>/dev/null | head -n1 || true)
if [ -n "$policy" ]; then
  helper=$(sed -n 's|.*org.freedesktop.policykit.exec.path">\([^<]*\)<.*|\1|p' "$policy")
  [ -n "$helper" ] && [ -x "$root$helper" ] || fail "the polkit action names $helper, which the package does not hold"
  grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "the action does not keep the authorisation"
  [ -f "$root$prefix/share/man/man1/korvane-raw.1.gz" ] || fail "no man page for korvane-raw"
  echo "helper: $helper"
else
  echo "no helper in this build: no polkit action expected"
fi
zcat "$root$prefix/share/man/man1/Korvane.1.gz" | grep -q '^\.TH KORVANE 1' || fail "no man page for Korvane"
# The package's version is the one the man pages and both programs' --version give.
version=$(dpkg-deb -f "$deb" Version)
for page in "$root$prefix"/share/man/man1/*.1.gz; do
  zcat "$page" | head -n1 | grep -qF "\"Korvane $version\"" || fail "$(basename "$page") is not of $version"
done

# The unpacked program answers without a display (it uses the system's Qt), and so does the
# helper where there is one.
KORVANE_VERSION=$version "$here/command-line.sh" "$root$prefix/bin/Korvane" ${helper:+"$root$helper"}
echo "PASS: $(basename "$deb"), $(du -h "$deb" | cut -f1); files: $(cd "$root" && find . -type f | wc -l)"
