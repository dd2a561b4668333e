#!/bin/sh
# Saves pictures of the Properties and Browse type dialogs, filled with a
# sample script, as shown on a virtual screen (Xvfb) at 96 dots per inch:
#   scripts/dialog-screenshots.sh [OUTPUT_FOLDER]
set -eu
cd "$(dirname "$0")/.."
VELLOMAT_SCREENSHOT=1 ./scripts/bootstrap.sh
OUTPUT=$(realpath "${1:-.}")
mkdir -p "$OUTPUT"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target DialogShots -j 2
QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x700x24 -dpi 96' build/tests/dialogs/DialogShots "$OUTPUT"
echo "Saved properties.png, properties-editing.png, browsetype.png and browsetype-none.png in $OUTPUT"
