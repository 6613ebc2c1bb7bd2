#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes Korvane's portable folder, build/Korvane/, and the same as an archive,
# build/Korvane-<version>-linux-x86_64.tar.xz: the program (and korvane-raw where it is built)
# with every library they need but glibc's own, Qt's xcb and wayland plugins and Chinese
# translation, qt.conf, the CJK font, the launcher korvane.sh and a README. Copy the folder onto
# a stick and start it there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

[ "${KORVANE_SKIP_DEPS:-}" = 1 ] || ./scripts/install-deps.sh
# The folder's programs carry their own zlib and a fully static helper: what an earlier
# make-deb.sh chose in the same tree is undone.
cmake --preset default -DKORVANE_BUILD_UI=ON -DKORVANE_SYSTEM_ZLIB=OFF >/dev/null
targets=(Korvane)
if cmake --build build --target help | grep -q '^korvane-raw:'; then targets+=(korvane-raw); fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"

out=build/Korvane
rm -rf "$out"
cmake --install build --component portable --prefix "$out" --strip >/dev/null

# A stick's FAT or exFAT cannot hold symlinks: the folder must have none.
links=$(find "$out" -type l)
[ -z "$links" ] || { echo "make-portable: symlinks left in the folder:" >&2; echo "$links" >&2; exit 1; }
for needed in Korvane korvane.sh qt.conf README.txt LICENSE plugins/platforms/libqxcb.so \
  fonts/wqy-microhei.ttc translations/qtbase_zh_CN.qm lib/libQt6Core.so.6; do
  [ -e "$out/$needed" ] || { echo "make-portable: $needed is missing from the folder" >&2; exit 1; }
done

# The licences of what the folder carries (Qt and the other libraries are LGPL or similar, and
# must travel with their licence texts): the Debian copyright file of each one's package. Also
# of what no file in lib/ shows: libraries linked in statically (libcrypto) and data files,
# listed by the build in bundled-sources.txt.
mkdir -p "$out/licenses"
{
  find "$out/lib" "$out/plugins" -type f -name '*.so*' -printf '*/%f\n' | sort -u
  grep -v '^$' build/packaging/bundled-sources.txt || true
} | while read -r pattern; do
  dpkg -S "$pattern" 2>/dev/null | sed -n '1s/:.*//p'
done | sed 's/,.*//' | sort -u | while read -r package; do
  copyright=/usr/share/doc/$package/copyright
  [ -f "$copyright" ] && cp "$copyright" "$out/licenses/$package.copyright"
done
[ -n "$(ls "$out/licenses")" ] || { echo "make-portable: no licence texts found" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
archive=build/Korvane-$version-linux-x86_64.tar.xz
rm -f "$archive"
tar -C build --owner=0 --group=0 -cJf "$archive" Korvane
echo "Portable folder: $here/$out ($(du -sh "$out" | cut -f1), $(find "$out" -type f | wc -l) files)"
echo "Archive:         $here/$archive ($(du -h "$archive" | cut -f1))"
