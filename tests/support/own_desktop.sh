#!/bin/sh
# Runs a Windows program under Wine on a desktop of its own: a Wine prefix made for
# this run (the build prefix's registry, its drive C shared) with its own Wine server,
# and an Xvfb display of its own. Keys the program presses, windows it brings to the
# foreground and settings it changes in its registry (the desktop's DPI) reach its
# own desktop only, so it can run beside other tests. Everything is stopped and
# removed when the program ends.
#   own_desktop.sh PROGRAM [ARGS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
base=${WT_WINEPREFIX:-${WINEPREFIX:-$root/build/wineprefix}}
[ -f "$base/system.reg" ] || { echo "own_desktop: no Wine prefix in $base" >&2; exit 1; }
command -v Xvfb >/dev/null 2>&1 || { echo "own_desktop: Xvfb is missing (tools/deps.sh installs it)" >&2; exit 1; }
run=$(mktemp -d "${TMPDIR:-/tmp}/wt-desktop.XXXXXX")
prefix=$run/prefix
xvfb=""
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
. "$here/private_prefix.sh"
private_prefix "$base" "$prefix"
private_display "$run/display" || { echo "own_desktop: Xvfb did not start" >&2; exit 1; }
xvfb=$private_xvfb
export WINEPREFIX="$prefix"
# The prefix's own server, started here so that its output (it lists its objects when
# it is stopped) goes nowhere.
wineserver -p 5 >/dev/null 2>&1
rc=0
"$root/tools/wine-run" "$@" || rc=$?
exit $rc
