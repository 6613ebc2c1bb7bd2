#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes Korvane's Debian package, build/korvane_<version>_amd64.deb, and checks it with lintian
# where lintian is installed. It installs /usr/bin/Korvane, korvane-raw under /usr/libexec/korvane
# (with its polkit action), the menu entry and icons, man pages and an example /etc/Korvane.ini.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

[ "${KORVANE_SKIP_DEPS:-}" = 1 ] || ./scripts/install-deps.sh
# The package's paths are the system's: the helper's path is built into the program and the
# polkit action, so it is set here rather than left to an earlier configuration. Its programs
# use Debian's shared zlib (a dependency of the package), not a copy of their own.
cmake --preset default -DKORVANE_BUILD_UI=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DKORVANE_HELPER_INSTALL_PATH=/usr/libexec/korvane/korvane-raw -DKORVANE_SYSTEM_ZLIB=ON >/dev/null
targets=(Korvane korvane_package_files)
if cmake --build build --target help | grep -q '^korvane-raw:'; then targets+=(korvane-raw); fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"
(cd build && cpack -G DEB >/dev/null)
deb=$(ls -t build/korvane_*_amd64.deb | head -n1)
echo "Package: $here/$deb ($(du -h "$deb" | cut -f1))"
if command -v lintian >/dev/null; then
  echo "lintian:"
  lintian --info "$deb" || true
fi
