#!/bin/sh
# Builds the Windows x64 tree only (build/x64); arguments go to CMake's configure step.
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh"
wt_build_x64 "$@"
