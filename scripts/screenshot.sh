#!/bin/sh
# Shows the tool on a virtual screen and saves a picture of that screen:
#   scripts/screenshot.sh OUTPUT.png [ARGUMENTS...]
# The arguments go to build/vellomat (for example a script to open). Settings
# are read as usual; set XDG_CONFIG_HOME to show the window with other ones.
set -eu
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT.png [ARGUMENTS...]" >&2; exit 2; }
VELLOMAT_SCREENSHOT=1 ./scripts/bootstrap.sh
OUTPUT=$(realpath "$1")
shift
export OUTPUT
xvfb-run -a -s '-screen 0 1024x700x24' sh -c '
    "$@" &
    pid=$!
    sleep 3
    import -window root "$OUTPUT"
    kill "$pid"' screenshot build/vellomat "$@"
echo "Saved $OUTPUT"
