#!/bin/sh
# Benchmark of the flash programmer: programs a whole 384 KB image into a simulated
# bare chip (boot mode 2) and a simulated Pocket (user mode 7) with the real waits,
# and prints each wall time beside the sum of the waits the programmer asked for.
set -e
. "$(dirname "$0")/env.sh"
wt_bench bench_renesas_program
