#!/bin/sh
# Builds the libFuzzer targets (clang, native, sanitized; tree build/fuzz) and runs
# each on its seed corpus for a fixed time, as many at once as there are processors.
#   tools/fuzz.sh            every target for 20 s (what CI runs)
#   tools/fuzz.sh 3600       every target for an hour
#   tools/fuzz.sh 600 fuzz_srecord   one target for ten minutes
# New inputs found go to build/fuzz/corpus/<target> (the seeds in fuzz/corpus stay
# as they are); a crash leaves its input in build/fuzz/crashes and fails the run.
set -e
. "$(dirname "$0")/env.sh"
SECONDS_EACH=${1:-20}
shift 2>/dev/null || true
TARGETS=${*:-"fuzz_srecord fuzz_backup fuzz_handpiece fuzz_usbprobe fuzz_identity fuzz_rs232"}
DIR="$BUILD/fuzz"
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DWT_FUZZ=ON -DWT_BUILD_TESTS=OFF >/dev/null
cmake --build "$DIR" -j "$JOBS" --target $TARGETS
mkdir -p "$DIR/crashes"
# Each target is one process on one processor: JOBS of them run at once, each for
# the whole time given.
status=0
fuzz_one() {
  t=$1
  mkdir -p "$DIR/corpus/$t"
  if ! "$DIR/bin/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=0 -artifact_prefix="$DIR/crashes/$t-" \
      "$DIR/corpus/$t" "$ROOT/fuzz/corpus/$t" >"$DIR/$t.log" 2>&1; then
    echo 1 >"$DIR/$t.failed"
  fi
}
report() {
  t=$1
  echo "== $t ($SECONDS_EACH s)"
  if [ -f "$DIR/$t.failed" ]; then
    tail -40 "$DIR/$t.log"
    echo "$t: FAILED (input in $DIR/crashes)" >&2
    status=1
  else
    grep -E "^#[0-9]+.*(DONE|pulse)" "$DIR/$t.log" | tail -1 || true
  fi
}
set -- $TARGETS
while [ $# -gt 0 ]; do
  batch=""
  while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$JOBS" ]; do
    batch="$batch $1"
    shift
  done
  for t in $batch; do
    rm -f "$DIR/$t.failed"
    fuzz_one "$t" &
  done
  wait
  for t in $batch; do report "$t"; done
done
exit $status
