#!/bin/sh
# Installs what the build, the tests and the main job need on Debian 12
# (run as root, or with sudo available). Does nothing when all is present.
# Arguments name further packages a command needs (tools/release.sh: the packager).
set -e
PACKAGES="$* cmake ninja-build g++ make
g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
wine wine64 xvfb x11-utils xauth imagemagick xdotool googletest python3 srecord socat
clang clang-format libclang-rt-14-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
