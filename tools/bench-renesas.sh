#!/bin/sh
# Benchmark of the flash programmer: programs a whole 384 KB image into a simulated
# bare chip (boot mode 2) and a simulated Pocket (user mode 7) with the real waits,
# and prints each wall time beside the sum of the waits the programmer asked for.
set -e
. "$(dirname "$0")/env.sh"
cmake --build "$BUILD/x64" --target bench_renesas_program
if [ -z "$DISPLAY" ]; then
  Xvfb :${WT_BENCH_DISPLAY:-99} -screen 0 1280x1024x24 >/dev/null 2>&1 &
  XVFB=$!
  trap 'kill $XVFB' EXIT
  export DISPLAY=:${WT_BENCH_DISPLAY:-99}
  sleep 1
fi
"$ROOT/tools/wine-run" "$BUILD/x64/bin/bench_renesas_program.exe"
