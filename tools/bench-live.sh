#!/bin/sh
# Benchmark of the live data view: frame times of each view with a full history
# (goal 5 ms), the poll-to-screen delay beside the poll alone, and the redraws
# beside the most the 200 ms throttle allows.
set -e
. "$(dirname "$0")/env.sh"
cmake --build "$BUILD/x64" --target bench_live
if [ -z "$DISPLAY" ]; then
  Xvfb :${WT_BENCH_DISPLAY:-99} -screen 0 1280x1024x24 >/dev/null 2>&1 &
  XVFB=$!
  trap 'kill $XVFB' EXIT
  export DISPLAY=:${WT_BENCH_DISPLAY:-99}
  sleep 1
fi
"$ROOT/tools/wine-run" "$BUILD/x64/bin/bench_live.exe"
