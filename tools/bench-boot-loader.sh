#!/bin/sh
# Benchmark of the boot loader: writes the built-in firmware into a simulated bare
# chip (boot mode 2) with the real waits and clock, and prints the wall time beside
# the sum of the pauses the run asked for.
set -e
. "$(dirname "$0")/env.sh"
wt_bench bench_boot_loader
