#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Brings i18n/korvane_*.ts up to date with the sentences in the code: new ones are added
# (unfinished), changed or removed ones are marked vanished. Run after changing a words file.
# usage: i18n/update-catalogs.sh [korvane_xx.ts ...]   (default: every catalog)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
# The files that hold sentences: every capability's words file and the dialog templates.
mapfile -t sources < <(find engine ui -name '*_words.cpp' | sort; echo res/templates.cpp)
if [ $# -gt 0 ]; then catalogs=("$@"); else catalogs=(i18n/korvane_*.ts); fi
for ts in "${catalogs[@]}"; do
  language=$(basename "$ts" .ts); language=${language#korvane_}
  "$lupdate" -silent -locations none -no-ui-lines -target-language "$language" \
    -tr-function-alias translate+=Tr,translate+=TrN,QT_TRANSLATE_NOOP+=TrNoop \
    "${sources[@]}" -ts "$ts"
done
