#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Brings i18n/korvane_*.ts up to date with the sentences in the code: new ones are added
# (unfinished, for the translator), changed or removed ones dropped. Run after changing a words file.
# usage: i18n/update-catalogs.sh [korvane_xx.ts ...]   (default: every catalog)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
# The files that hold sentences (i18n/sources.txt).
mapfile -t sources < <(grep -v '^\s*\(#\|$\)' i18n/sources.txt)
if [ $# -gt 0 ]; then catalogs=("$@"); else catalogs=(i18n/korvane_*.ts); fi
for ts in "${catalogs[@]}"; do
  language=$(basename "$ts" .ts); language=${language#korvane_}
  "$lupdate" -silent -no-obsolete -locations none -no-ui-lines -target-language "$language" \
    -tr-function-alias translate+=Tr,translate+=TrN,QT_TRANSLATE_NOOP+=TrNoop \
    "${sources[@]}" -ts "$ts"
done
