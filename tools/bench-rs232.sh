#!/bin/sh
# Benchmark of the serial link: uploads every first-generation record from a handpiece
# served on a pseudo-terminal COM port and prints the wall time beside the pauses the
# protocol prescribes (goal: within 1.2x). Builds what it needs in build/x64 first.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${WT_BUILD_DIR:-$ROOT/build}
cmake --build "$BUILD/x64" --target bench_rs232 handsim >/dev/null
exec sh "$ROOT/tests/link/serial_ports.sh" "$BUILD/x64/bin/bench_rs232.exe"
