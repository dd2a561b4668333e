#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need.
# Only missing packages are installed; `apt-get update` runs at most once.
set -eu

PACKAGES="qt6-base-dev cmake g++ make python3-pyftpdlib vsftpd openssl python3-openssl libssl-dev"
[ "${VELLOMAT_BENCH:-0}" = 1 ] && PACKAGES="$PACKAGES lftp curl"
[ "${VELLOMAT_SCREENSHOT:-0}" = 1 ] && PACKAGES="$PACKAGES xvfb xauth imagemagick openbox"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
