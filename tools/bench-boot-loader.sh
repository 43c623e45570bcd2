#!/bin/sh
# Benchmark of the boot loader: writes the built-in firmware into a simulated bare
# chip (boot mode 2) with the real waits and clock, and prints the wall time beside
# the sum of the pauses the run asked for.
set -e
. "$(dirname "$0")/env.sh"
cmake --build "$BUILD/x64" --target bench_boot_loader
if [ -z "$DISPLAY" ]; then
  Xvfb :${WT_BENCH_DISPLAY:-99} -screen 0 1280x1024x24 >/dev/null 2>&1 &
  XVFB=$!
  trap 'kill $XVFB' EXIT
  export DISPLAY=:${WT_BENCH_DISPLAY:-99}
  sleep 1
fi
"$ROOT/tools/wine-run" "$BUILD/x64/bin/bench_boot_loader.exe"
