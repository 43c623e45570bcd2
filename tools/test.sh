#!/bin/sh
# Builds everything and runs every test:
#  1. Windows x64: all deliverables and tests, run by CTest under Wine (Xvfb when
#     there is no display);
#  2. Windows x86: the programs compiled only (this kernel runs no 32-bit code, so
#     the test programs, which are most of the compiling, are built for x64 and
#     natively only);
#  3. native with address and undefined-behaviour sanitizers: the window-free
#     code and its tests;
#  4. the libFuzzer targets (clang), each run for a short fixed time;
#  5. the installer package: built from the x64 programs (tools/release.sh) and
#     installed, started, upgraded and removed in a fresh Wine prefix (tools/msi_test.sh).
# Extra arguments go to CTest (for example -R test_usbprobe).
# Phases 2-4 (tools/native_lane.sh) run beside the tests under Wine, in the idle
# scheduling class. Each phase prints its wall time when it ends, and the run ends
# with all of them.
set -e
. "$(dirname "$0")/env.sh"
run_started=$(date +%s)
phase_name=""
phase_times=""
# phase "<title>": ends the phase before (its time is printed and kept) and starts one.
phase() {
  now=$(date +%s)
  if [ -n "$phase_name" ]; then
    echo "   ($phase_name: $((now - phase_started)) s)"
    phase_times="$phase_times$(printf '%6d s  %s' $((now - phase_started)) "$phase_name")
"
  fi
  phase_name=$1
  phase_started=$now
  [ -n "$1" ] && echo "== $1"
  return 0
}
phase_report() {
  phase ""
  echo "== Wall time of each phase ($(( $(date +%s) - run_started )) s in all)"
  printf '%s' "$phase_times"
}
trap phase_report EXIT

phase "Packages (tools/deps.sh)"
"$ROOT/tools/deps.sh"

phase "Floors (includes run downward only)"
python3 "$ROOT/tools/check_floors.py"
phase "Dialog calls (dialogs named, never numbered)"
python3 "$ROOT/tools/check_dialog_calls.py"
phase "Window calls (none below app/)"
python3 "$ROOT/tools/check_window_calls.py"
phase "Globals (each one listed with its reason)"
python3 "$ROOT/tools/check_globals.py"
phase "Format (.clang-format)"
"$ROOT/tools/format.sh" --check

phase "Windows x64 build"
wt_build_x64

# The compile-only and window-free work (tools/native_lane.sh: the x86 programs, the
# native build with sanitizers and its tests, the fuzz targets) goes beside the tests
# under Wine, in the idle scheduling class: those tests mostly wait for windows and
# for the handpiece's pauses, and the lane takes only the processor time they leave.
# Its output and the times of its phases are printed when it has ended, at the end.
lane_log=$BUILD/native_lane.log
lane_times=$BUILD/native_lane.times
if command -v chrt >/dev/null 2>&1 && chrt -i 0 true 2>/dev/null; then
  lane_sched="chrt -i 0"
else
  lane_sched="nice -n 19"
fi
$lane_sched "$ROOT/tools/native_lane.sh" "$lane_times" >"$lane_log" 2>&1 &
lane_pid=$!
# lane_wait: waits for the lane, prints its output, adds the times of its phases to
# the run's, and answers 1 when the lane failed.
lane_wait() {
  [ -n "$lane_pid" ] || return 0
  lane_status=0
  wait "$lane_pid" || lane_status=$?
  lane_pid=""
  echo "== Beside the tests under Wine (tools/native_lane.sh)"
  cat "$lane_log"
  prev=""
  prev_name=""
  while read -r t name; do
    if [ -n "$prev" ]; then
      phase_times="$phase_times$(printf '%6d s  %s (beside the tests under Wine)' $((t - prev)) "$prev_name")
"
    fi
    prev=$t
    prev_name=$name
  done <"$lane_times"
  if [ "$lane_status" -ne 0 ]; then
    echo "tools/native_lane.sh failed (exit $lane_status)" >&2
    return 1
  fi
}

phase "Tests under Wine (wineboot, Xvfb, CTest)"
wt_wine_prefix
wt_display
trap 'wt_display_stop; phase_report' EXIT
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
trap 'wt_wine_stop; phase_report' EXIT
started=$(date +%s)
rc=0
export WT_WINE_CAPTURE=1
# The paced runs (whole updates, mostly waiting) go beside the others: see wt_ctest.
wt_ctest --output-on-failure --no-tests=error "$@" || rc=$?
ctest_seconds=$(( $(date +%s) - started ))
# The slowest tests of this run, from CTest's log (each test's "Test time" follows its name).
slowest() {
  echo "== Slowest tests under Wine (wall seconds; $ctest_seconds s for all)"
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time = /{printf "%9.2f  %s\n", $4, name}' \
    "$BUILD/x64/Testing/Temporary/LastTest.log" | sort -rn | head -15
}
if [ $# -ne 0 ]; then
  slowest
  phase "Waiting for the lane beside the tests"
  lane_wait || rc=1
  exit $rc
fi
# A whole run only (not one filtered by CTest arguments): the installer package and
# the tour.
# The installer package: the demo package from the tested x64 programs (made here,
# with the build's own prefix), then installed, started, upgraded and removed in a
# fresh Wine prefix and on a display of its own (tools/msi_test.sh), beside the tour,
# whose two DPIs go side by side, each in a prefix and on a display of its own.
phase "Installer package (tools/release.sh)"
released=1
WT_RELEASE_BUILT=1 "$ROOT/tools/release.sh" || { rc=1; released=0; }
phase "The tour (contact sheets in $BUILD/tour) beside the installer test (tools/msi_test.sh)"
msi_log=$BUILD/msi_test.log
msi_pid=""
if [ $released = 1 ]; then
  (
    unset DISPLAY
    msi_started=$(date +%s)
    msi_rc=0
    "$ROOT/tools/msi_test.sh" >"$msi_log" 2>&1 || msi_rc=$?
    echo "   (installer test: $(( $(date +%s) - msi_started )) s)" >>"$msi_log"
    exit $msi_rc
  ) &
  msi_pid=$!
fi
tour_started=$(date +%s)
"$ROOT/tools/tour.sh" || rc=1
echo "   (the tour: $(( $(date +%s) - tour_started )) s)"
if [ -n "$msi_pid" ]; then
  echo "== Installer test (tools/msi_test.sh)"
  wait "$msi_pid" || rc=1
  cat "$msi_log"
fi
slowest
phase "Waiting for the lane beside the tests"
lane_wait || rc=1
exit $rc
