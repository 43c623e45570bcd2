#!/bin/sh
# The quick loop while working on a change: builds Windows x64 only and runs the
# tests under Wine (Xvfb when there is no display), without the x86 and native
# builds, the format and floor checks or the fuzz targets of tools/test.sh.
# Arguments go to CTest (for example -R 'test_updater|test_link_usb').
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh"
wt_build_x64
wt_wine_prefix
wt_display
cd "$BUILD/x64"
wineserver -p </dev/null >/dev/null 2>&1 || true
"$ROOT/tools/wine-run" wineboot </dev/null >/dev/null 2>&1 || true
"$ROOT/tools/wine-run" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
sleep 2
wt_stop() { wineserver -k >/dev/null 2>&1 || true; wt_display_stop; }
trap wt_stop EXIT
export WT_WINE_CAPTURE=1
wt_ctest --output-on-failure --no-tests=error "$@"
