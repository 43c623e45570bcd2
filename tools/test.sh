#!/bin/sh
# Builds everything and runs every test:
#  1. Windows x64: all deliverables and tests, run by CTest under Wine (Xvfb when
#     there is no display);
#  2. Windows x86: compiled only (this kernel runs no 32-bit code);
#  3. native with address and undefined-behaviour sanitizers: the window-free
#     code and its tests;
#  4. the libFuzzer targets (clang), each run for a short fixed time.
# Extra arguments go to CTest (for example -R test_usbprobe).
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh"

echo "== Floors (includes run downward only)"
python3 "$ROOT/tools/check_floors.py"

echo "== Windows x64 build"
wt_build_x64
echo "== Windows x86 build (compile only)"
wt_build windows-x86 "$BUILD/x86"
echo "== Native build with sanitizers"
wt_build native "$BUILD/native"

for exe in wandtool wandtool-utils wandtool-renesas wandtool-bootloader usbprobe adminprobe; do
  for arch in x64 x86; do
    [ -f "$BUILD/$arch/bin/$exe.exe" ] || { echo "missing $arch/$exe.exe" >&2; exit 1; }
  done
done

echo "== Native tests"
(cd "$BUILD/native" && ctest --output-on-failure -j "$JOBS" --no-tests=ignore)

echo "== Fuzz targets (clang, 20 s each)"
"$ROOT/tools/fuzz.sh" 20

echo "== Tests under Wine"
wt_wine_prefix
wt_display
trap wt_display_stop EXIT
cd "$BUILD/x64"
# A Wine process that hangs after its tests have finished (seen under heavy load)
# is given one more run; a failing test is never repeated.
ctest --output-on-failure -j "$JOBS" --no-tests=error --repeat after-timeout:2 "$@"
