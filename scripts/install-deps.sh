#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Korvane's build, demo and tests need, where they are missing.
# Root installs directly; anyone else goes through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git ccache
  qt6-base-dev libgl-dev libgtest-dev googletest libssl-dev libudev-dev
  xvfb xauth x11-utils xdotool xclip imagemagick fonts-wqy-microhei qt6-translations-l10n
  e2fsprogs btrfs-progs xfsprogs exfatprogs exfat-fuse fusefat dosfstools fuse3 python3 python3-fusepy
  python3-dbus python3-gi util-linux
  fio f3 clang libclang-rt-14-dev
  polkitd pkexec dbus dbus-daemon dbus-bin
  qt6-wayland qt6-wayland-dev qt6-qpa-plugins
  libsqlite3-dev sqlite3 zlib1g-dev qt6-l10n-tools qt6-tools-dev locales
  debootstrap lintian dpkg-dev desktop-file-utils file binutils xz-utils bc
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The locales the language tests start Korvane in (C.UTF-8 is always there).
locales_missing() {
  for l in en_US.utf8 zh_CN.utf8; do locale -a 2>/dev/null | grep -qx "$l" || return 0; done
  return 1
}
make_locales() {
  locales_missing || return 0
  [ "$(id -u)" -eq 0 ] || { echo "Not root: en_US.UTF-8 and zh_CN.UTF-8 not generated" >&2; return 0; }
  command -v locale-gen >/dev/null || return 0
  sed -i -E 's/^# *(en_US\.UTF-8 UTF-8|zh_CN\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  make_locales
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
make_locales
