#!/bin/sh
# Saves pictures of the main window as a user meets it (twelve parameters at
# two sizes, a run in progress with the log beside the window, the Properties
# dialog while typing in its grid, the About box), shown on a virtual screen
# (Xvfb) with a window manager (openbox), at 96 dots per inch:
#   scripts/window-screenshots.sh [OUTPUT_FOLDER]
# SCALE=1.5 or SCALE=2 shows them scaled (QT_SCALE_FACTOR); FONT_POINTS=16
# shows them with a larger system font.
set -eu
cd "$(dirname "$0")/.."
VELLOMAT_SCREENSHOT=1 ./scripts/bootstrap.sh
OUTPUT=$(realpath "${1:-.}")
mkdir -p "$OUTPUT"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target vellomat WindowShots -j 2
# The program's settings go to a folder of their own, not the user's.
SETTINGS=$(mktemp -d "${TMPDIR:-/tmp}/vellomat-shots.XXXXXX")
trap 'rm -rf "$SETTINGS"' EXIT
# A scaled window needs a screen as much larger.
SCREEN=$(awk -v s="${SCALE:-1}" 'BEGIN { printf "%dx%d", 1440 * s, 900 * s }')
export OUTPUT FONT_POINTS="${FONT_POINTS:-}"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=${SCALE:-1} XDG_CONFIG_HOME="$SETTINGS" \
    xvfb-run -a -s "-screen 0 ${SCREEN}x24 -dpi 96" sh -c '
    openbox >/dev/null 2>&1 &
    sleep 1
    build/tests/app/WindowShots "$OUTPUT" build/vellomat'
echo "Saved window-12-parameters.png, window-12-parameters-large.png, run-in-progress.png," \
     "properties-typing.png and about.png in $OUTPUT"
