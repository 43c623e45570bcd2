#!/bin/sh
# The compile-only and window-free part of the test run (tools/test.sh starts it at
# idle priority beside the tests under Wine): the Windows x86 programs, the native
# build with sanitizers and its tests, and the fuzz targets. Writes the start of each
# of its phases, "<seconds since the epoch> <title>", to the file given.
#   tools/native_lane.sh <times file>
set -e
. "$(dirname "$0")/env.sh"
times=$1
: >"$times"
lane_phase() { echo "$(date +%s) $1" >>"$times"; [ -z "$1" ] || echo "== $1"; }

lane_phase "Windows x86 build (the programs, compile only)"
wt_build windows-x86 "$BUILD/x86" -DWT_BUILD_TESTS=OFF
for exe in wandtool wandtool-utils wandtool-renesas wandtool-bootloader usbprobe adminprobe; do
  for arch in x64 x86; do
    [ -f "$BUILD/$arch/bin/$exe.exe" ] || { echo "missing $arch/$exe.exe" >&2; exit 1; }
  done
done
lane_phase "Native build with sanitizers"
wt_build native "$BUILD/native"
lane_phase "Native tests"
(cd "$BUILD/native" && ctest --output-on-failure -j "$JOBS" --no-tests=ignore)
lane_phase "Fuzz targets (clang, 20 s each, $JOBS at once)"
"$ROOT/tools/fuzz.sh" 20
lane_phase ""
