#!/bin/sh
# Starts the demo FTP server and the tool together:
#   scripts/run-demo.sh [SCRIPT.ftp]
# The server is pyftpdlib on 127.0.0.1:2121, user "demo", password "demo",
# serving a temporary folder. The tool opens SCRIPT.ftp, by default
# examples/demo.ftp, and runs in a temporary folder of its own, where
# downloads land. The server stops and both folders go when the tool exits.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${BUILD:-build}
case "$BUILD" in /*) PROGRAM="$BUILD/vellomat" ;; *) PROGRAM="$ROOT/$BUILD/vellomat" ;; esac
PORT=2121
SCRIPT=$(realpath "${1:-examples/demo.ftp}")

[ -x "$PROGRAM" ] || { echo "$PROGRAM is missing: build it with make build" >&2; exit 1; }

# True once something accepts connections on the port within $1 seconds.
listening() {
    /usr/bin/python3 - "$1" "$PORT" <<'PY'
import socket, sys, time
for _ in range(max(1, int(float(sys.argv[1]) * 10))):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[2])), 0.2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY
}

if listening 0.1; then
    echo "Port $PORT is in use already: stop whatever serves it, then try again." >&2
    exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vellomat-demo.XXXXXX")
mkdir "$WORK/server" "$WORK/local"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$PORT" -w -d "$WORK/server" -u demo -P demo \
    >"$WORK/server.log" 2>&1 &
SERVER=$!
stop_server() {
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

if ! listening 5 || ! kill -0 "$SERVER" 2>/dev/null; then
    echo "The demo server did not start:" >&2
    cat "$WORK/server.log" >&2
    exit 1
fi

echo "Demo server on 127.0.0.1:$PORT (user demo, password demo), serving $WORK/server"
status=0
(cd "$WORK/local" && "$PROGRAM" "$SCRIPT") || status=$?
exit "$status"
