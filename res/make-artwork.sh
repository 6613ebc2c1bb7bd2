#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws Korvane's own artwork with ImageMagick: the application icon (32 x 32, 256 colours), the
# drive page's logo (137 x 60, 256 colours) and the desktop icon for the installed package (the
# same drawing at 16 to 256 pixels, icons/<size>/korvane.png). The PNGs are committed; run this to
# redraw them.
set -euo pipefail
cd "$(dirname "$0")"
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')

# Icon: a flash drive (body and plug) with a green tick on its label.
convert -size 32x32 xc:none \
  -fill '#3d5a80' -stroke '#1d2d44' -strokewidth 1 -draw 'roundrectangle 5,9 26,30 3,3' \
  -fill '#c9d1d9' -stroke '#6b7785' -draw 'rectangle 10,2 21,9' \
  -fill '#1d2d44' -stroke none -draw 'rectangle 12,4 14,6' -draw 'rectangle 17,4 19,6' \
  -fill '#f4f1de' -draw 'roundrectangle 8,13 23,26 2,2' \
  -fill none -stroke '#2a9d5c' -strokewidth 3 -draw 'polyline 11,19 14,23 21,15' \
  -colors 256 PNG8:icon132.png

# Logo: the wordmark "Korvane" over a thin bar, on white.
convert -size 137x60 xc:white \
  -fill '#3d5a80' -draw 'roundrectangle 4,6 28,50 4,4' \
  -fill white -font "$font" -pointsize 30 -gravity northwest -annotate +8+7 'K' \
  -fill '#1d2d44' -pointsize 24 -annotate +32+13 'orvane' \
  -fill '#2a9d5c' -draw 'rectangle 34,44 132,47' \
  -colors 256 PNG8:logo131.png

# Desktop icon: the application icon's drawing at 256 pixels (every coordinate times 8), scaled
# down for the smaller sizes of the icon theme.
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 256x256 xc:none \
  -fill '#3d5a80' -stroke '#1d2d44' -strokewidth 8 -draw 'roundrectangle 40,72 208,240 24,24' \
  -fill '#c9d1d9' -stroke '#6b7785' -draw 'rectangle 80,16 168,72' \
  -fill '#1d2d44' -stroke none -draw 'rectangle 96,32 112,48' -draw 'rectangle 136,32 152,48' \
  -fill '#f4f1de' -draw 'roundrectangle 64,104 184,208 16,16' \
  -fill none -stroke '#2a9d5c' -strokewidth 24 -draw 'polyline 88,152 112,184 168,120' \
  PNG32:"$big"
for size in 16 32 48 64 128 256; do
  mkdir -p "icons/$size"
  convert "$big" -filter Lanczos -resize "${size}x${size}" -strip PNG32:"icons/$size/korvane.png"
done
