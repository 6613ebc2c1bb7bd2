#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Korvane from its portable folder. Works without execute bits too, as desktops mount
# FAT32 sticks (showexec): sh /media/anna/STICK/Korvane/korvane.sh
# The program then runs through the system's dynamic loader, with the folder's libraries.
dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd -P) || exit 127
KORVANE_DIR=$dir
export KORVANE_DIR
if [ -x "$dir/Korvane" ]; then
  exec "$dir/Korvane" "$@"
fi
for loader in /lib64/ld-linux-x86-64.so.2 /lib/x86_64-linux-gnu/ld-linux-x86-64.so.2 \
  /usr/lib64/ld-linux-x86-64.so.2; do
  if [ -e "$loader" ]; then
    exec "$loader" --library-path "$dir/lib" "$dir/Korvane" "$@"
  fi
done
echo "korvane.sh: 找不到 x86-64 的动态链接器 ld-linux-x86-64.so.2 (no x86-64 dynamic loader found)" >&2
exit 127
