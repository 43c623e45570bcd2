#!/bin/sh
# Builds everything and runs every test:
#  1. Windows x64: all deliverables and tests, run by CTest under Wine (Xvfb when
#     there is no display);
#  2. Windows x86: compiled only (this kernel runs no 32-bit code);
#  3. native with address and undefined-behaviour sanitizers: the window-free
#     code and its tests;
#  4. the libFuzzer targets (clang), each run for a short fixed time;
#  5. the installer package: built from the x64 programs (tools/release.sh) and
#     installed, started, upgraded and removed in a fresh Wine prefix (tools/msi_test.sh).
# Extra arguments go to CTest (for example -R test_usbprobe).
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh"

echo "== Floors (includes run downward only)"
python3 "$ROOT/tools/check_floors.py"
echo "== Format (.clang-format)"
"$ROOT/tools/format.sh" --check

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
# Wine's own processes of the prefix (its server, services, device host, desktop) start
# here, once, with no test's output attached, and stay until the end of the run. Left to
# start with whichever test program came first, they inherit that test's output pipe
# and keep it open while any other test still runs: CTest then waits for the end of
# that output long after the program itself has ended, until the test's timeout.
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
"$ROOT/tools/wine-run" wineboot </dev/null >/dev/null 2>&1 || true
# The desktop process (started by the first program that makes a window otherwise).
"$ROOT/tools/wine-run" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
sleep 3
wt_wine_stop() { wineserver -k >/dev/null 2>&1 || true; wt_display_stop; }
trap wt_wine_stop EXIT
started=$(date +%s)
rc=0
export WT_WINE_CAPTURE=1
ctest --output-on-failure -j "$JOBS" --no-tests=error "$@" || rc=$?
ctest_seconds=$(( $(date +%s) - started ))
# The tour of every build's windows at 96 and 144 DPI (contact sheets in build/tour/),
# on a whole run only.
if [ $# -eq 0 ]; then
  echo "== The tour (contact sheets in $BUILD/tour)"
  tour_started=$(date +%s)
  "$ROOT/tools/tour.sh" || rc=1
  echo "   the tour took $(( $(date +%s) - tour_started )) s"
fi
# The installer package (a whole run only, not one filtered by CTest arguments): the
# demo package from the tested x64 programs, installed, started, upgraded and removed
# in a fresh Wine prefix of its own.
if [ $# -eq 0 ]; then
  echo "== Installer package (tools/release.sh, tools/msi_test.sh)"
  msi_started=$(date +%s)
  { WT_RELEASE_BUILT=1 "$ROOT/tools/release.sh" && "$ROOT/tools/msi_test.sh"; } || rc=1
  echo "== Installer package: $(( $(date +%s) - msi_started )) s"
fi
# The slowest tests of this run, from CTest's log (each test's "Test time" follows its name).
echo "== Slowest tests under Wine (wall seconds; $ctest_seconds s for all)"
awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time = /{printf "%9.2f  %s\n", $4, name}' \
  Testing/Temporary/LastTest.log | sort -rn | head -15
exit $rc
