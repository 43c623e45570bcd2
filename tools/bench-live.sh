#!/bin/sh
# Benchmark of the live data view: frame times of each view with a full history
# (goal 5 ms), the poll-to-screen delay beside the poll alone, and the redraws
# beside the most the 200 ms throttle allows.
set -e
. "$(dirname "$0")/env.sh"
wt_bench bench_live
