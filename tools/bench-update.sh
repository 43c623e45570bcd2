#!/bin/sh
# Benchmark of the update's pace: builds wandtool, runs one whole update of a fresh
# simulated Pocket handpiece (TW0A.00.24.00) on Xvfb with updater_drive, and prints
# the wall time from OK to "Update completed." beside the pacing floor of that run
# (the sum of the waits wandtool itself prescribed, counted by the program as it ran
# them: pacing of the handpiece, pumped waits, reopen delays) and their ratio. Then
# the overshoot of the precise wait for a table of durations (bench_wait).
# The figures depend on how busy the machine is: the load average is printed beside
# them.
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh" >/dev/null
wt_build_x64 >/dev/null
wt_wine_prefix
wt_display
trap wt_display_stop EXIT
work="$BUILD/bench-update"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "== Precise wait"
"$ROOT/tools/wine-run" "$BUILD/x64/bin/bench_wait.exe"
echo "== Whole update (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
rc=0
"$ROOT/tools/wine-run" "$BUILD/x64/bin/updater_drive.exe" "$(winepath -w "$BUILD/x64/bin/wandtool.exe")" \
  "$(winepath -w "$work/pocket.hp")" --timeout 1800 >"$work/drive.log" 2>&1 || rc=$?
grep -E "^(outcome|wall time)" "$work/drive.log" || cat "$work/drive.log"
echo "(load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
exit $rc
