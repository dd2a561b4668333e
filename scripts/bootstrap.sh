#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need
# (the package alone with VELLOMAT_PACKAGE_ONLY=1).
# Only missing packages are installed; `apt-get update` runs at most once.
set -eu

# Building the program and its package (CPack's .deb needs dpkg-shlibdeps
# and file; SFTP is libssh2's); VELLOMAT_PACKAGE_ONLY=1 (make package) stops
# there.
PACKAGES="qt6-base-dev cmake g++ make libssl-dev libssh2-1-dev dpkg-dev file"
# The tests: the FTP and SFTP peers, the TLS certificates and SSH keys, and
# for the install and package tests the validators, the manual's renderer and
# lintian.
[ "${VELLOMAT_PACKAGE_ONLY:-0}" = 1 ] ||
    PACKAGES="$PACKAGES python3-pyftpdlib vsftpd openssh-server openssh-client openssl python3-openssl desktop-file-utils appstream man-db lintian"
# A download's sync before its rename is seen with strace.
[ "${VELLOMAT_PACKAGE_ONLY:-0}" = 1 ] || PACKAGES="$PACKAGES strace"
# The fuzz targets (make fuzz): clang with libFuzzer.
[ "${VELLOMAT_FUZZ:-0}" = 1 ] && PACKAGES="$PACKAGES clang libclang-rt-14-dev"
# The benchmarks' peers; openssh-client brings sftp.
[ "${VELLOMAT_BENCH:-0}" = 1 ] && PACKAGES="$PACKAGES lftp curl openssh-client"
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

# The tests and benchmarks start vsftpd and sshd themselves, on a port and
# with a configuration of their own; the system services the packages start
# would accept local logins on ports 21 and 22 for good, so each is stopped
# and disabled when it came with this installation.
stop_service() {
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
        $SUDO systemctl disable --now "$1" >/dev/null 2>&1 || true
    else
        $SUDO service "$1" stop >/dev/null 2>&1 || true
        $SUDO update-rc.d "$1" disable >/dev/null 2>&1 || true
    fi
}
case " $missing " in
*" vsftpd "*) stop_service vsftpd ;;
esac
# Debian names the sshd service "ssh".
case " $missing " in
*" openssh-server "*) stop_service ssh ;;
esac
