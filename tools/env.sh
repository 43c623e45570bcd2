# Shared settings of the build and run scripts (sourced, not run).
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${WT_BUILD_DIR:-$ROOT/build}
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
JOBS=${WT_JOBS:-$(nproc)}
# ccache (when installed) keys on paths relative to the checkout, so several
# checkouts of the tree share one cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# Configures and builds one tree from its preset (CMakePresets.json):
# wt_build <preset> <dir> <cmake args...>
wt_build() {
  preset=$1; dir=$2; shift 2
  launcher=""
  command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
  # shellcheck disable=SC2086
  (cd "$ROOT" && cmake --preset "$preset" -B "$dir" $launcher "$@" >/dev/null)
  cmake --build "$dir" -j "$JOBS"
}

wt_build_x64() {
  wt_build windows-x64 "$BUILD/x64" "$@"
}

# A Wine prefix of the build's own, made once.
wt_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the Wine prefix in $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1 || true
    # Wine draws its own window frames: screenshots on Xvfb (no window
    # manager) show captions and borders as on Windows.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# Starts Xvfb when there is no display; WT_XVFB_PID is set when it was started.
# Xvfb takes the first free display number itself and writes it once it is ready, so
# two runs started together never share one display.
wt_display() {
  WT_XVFB_PID=""
  if [ -z "$DISPLAY" ]; then
    wt_display_file=$(mktemp "${TMPDIR:-/tmp}/wt-display.XXXXXX")
    . "$ROOT/tests/support/private_prefix.sh"
    private_display "$wt_display_file" || { WT_XVFB_PID=$private_xvfb; rm -f "$wt_display_file"; echo "Xvfb did not start" >&2; return 1; }
    WT_XVFB_PID=$private_xvfb
    rm -f "$wt_display_file"
  fi
}

wt_display_stop() {
  [ -n "$WT_XVFB_PID" ] && kill "$WT_XVFB_PID" 2>/dev/null || true
}

# Builds one benchmark program of build/x64 and runs it under Wine, on Xvfb (display
# WT_BENCH_DISPLAY, 99 unless set) when there is no display: wt_bench <target>
wt_bench() {
  cmake --build "$BUILD/x64" --target "$1"
  if [ -z "$DISPLAY" ]; then
    Xvfb :${WT_BENCH_DISPLAY:-99} -screen 0 1280x1024x24 >/dev/null 2>&1 &
    XVFB=$!
    trap 'kill $XVFB' EXIT
    export DISPLAY=:${WT_BENCH_DISPLAY:-99}
    sleep 1
  fi
  "$ROOT/tools/wine-run" "$BUILD/x64/bin/$1.exe"
}

# Runs CTest in the current build tree with the processors shared out in sixths (the
# resource "cpu", six parts for each of JOBS): a test takes six, a run labelled
# "paced" one (tests/CMakeLists.txt), so the six paced runs go beside JOBS - 1 tests.
# wt_ctest <ctest args...>
wt_ctest() {
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}]}]}\n' \
    "$((JOBS * 6))" >ctest-resources.json
  ctest -j "$((JOBS * 6))" --resource-spec-file ctest-resources.json "$@"
}
