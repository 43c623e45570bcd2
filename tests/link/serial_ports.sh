#!/bin/sh
# Runs a Windows program under Wine with COM ports of its own: a Wine prefix made for
# this run (the build prefix's registry, its drive C shared) whose COM ports are ends
# of pseudo-terminal pairs that socat links:
#   COM2 <-> COM9, COM3 <-> COM10   (the program searches COM2/COM3, the simulated
#                                    handpiece serves on COM9/COM10)
#   COM4 -> a path that does not exist (an empty port)
#   COM1 -> a path that does not exist (the machine's own serial ports stay out)
# With --empty first, COM1 to COM4 all lead nowhere (a machine without COM ports).
# Nothing is named outside the run's own temporary folder, so runs side by side do
# not meet. Everything is stopped and removed when the program ends.
#   serial_ports.sh [--empty] PROGRAM [ARGS...]
set -u
empty=0
[ "${1:-}" = "--empty" ] && { empty=1; shift; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
base=${WT_WINEPREFIX:-${WINEPREFIX:-$root/build/wineprefix}}
command -v socat >/dev/null 2>&1 || { echo "serial_ports: socat is missing (tools/deps.sh installs it)" >&2; exit 1; }
[ -f "$base/system.reg" ] || { echo "serial_ports: no Wine prefix in $base" >&2; exit 1; }
run=$(mktemp -d "${TMPDIR:-/tmp}/wt-serial.XXXXXX")
prefix=$run/prefix
socats=""
cleanup() {
  for p in $socats; do kill "$p" 2>/dev/null; done
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
. "$root/tests/support/private_prefix.sh"
private_prefix "$base" "$prefix"
if [ $empty = 1 ]; then
  for n in 2 3 4; do ln -s "$run/no-such-port" "$prefix/dosdevices/com$n"; done
else
  for pair in 2:9 3:10; do
    socat "pty,raw,echo=0,link=$run/tty${pair%:*}" "pty,raw,echo=0,link=$run/tty${pair#*:}" 2>/dev/null &
    socats="$socats $!"
  done
  for n in 2 9 3 10; do
    i=0
    while [ ! -e "$run/tty$n" ]; do
      i=$((i + 1)); [ $i -gt 100 ] && { echo "serial_ports: socat made no terminal" >&2; exit 1; }
      sleep 0.05
    done
    ln -s "$run/tty$n" "$prefix/dosdevices/com$n"
  done
  ln -s "$run/no-such-port" "$prefix/dosdevices/com4"
fi
# Wine maps the machine's own first serial port (/dev/ttyS0) to COM1 by itself; a
# folder in its place keeps COM1 from opening.
mkdir "$prefix/dosdevices/com1"
# The prefix's own server, started here so that its output (it lists its objects when
# it is stopped) goes nowhere.
WINEPREFIX=$prefix wineserver -p 5 >/dev/null 2>&1
WINEPREFIX=$prefix WT_SERIAL_RUN=1 "$root/tools/wine-run" "$@"
