#!/bin/sh
# The tour: every product build of wandtool started against the simulated handpieces,
# every command of its main menu opened with every window it leads to, at 96 and at
# 144 DPI. One screenshot per window and one contact sheet per build and DPI:
#   build/tour/<build>_<dpi>.png        (the sheets: look at them)
#   build/tour/shots/<run>_<dpi>_NN.bmp (the single windows)
#   build/tour/tour.log                 (what each run opened, and every fault)
# Exits non-zero when a command opens nothing, a window lies partly outside the work
# area of its monitor, or a message box appears that nothing asked for.
#   tools/tour.sh            builds build/x64 when needed, then tours
#   WT_TOUR_DPI="96" tools/tour.sh   one DPI only

. "$(dirname "$0")/env.sh"
. "$ROOT/tests/support/private_prefix.sh"
X64=$BUILD/x64
BIN=$X64/bin
OUT=$BUILD/tour
need="tour_drive handsim wandtool wandtool-utils wandtool-renesas wandtool-bootloader"
missing=0
for p in $need; do [ -f "$BIN/$p.exe" ] || missing=1; done
if [ $missing = 1 ]; then
  "$ROOT/tools/deps.sh"
  wt_build windows-x64 "$X64" >/dev/null || exit 2
  cmake --build "$X64" -j "$JOBS" --target $need || exit 2
fi
command -v montage >/dev/null 2>&1 || { echo "tour: ImageMagick (montage) is missing" >&2; exit 2; }

rm -rf "$OUT"
mkdir -p "$OUT/shots" "$OUT/sim"
LOG=$OUT/tour.log
: >"$LOG"
wt_wine_prefix
wineserver -p </dev/null >/dev/null 2>&1 || true
"$ROOT/tools/wine-run" wineboot </dev/null >/dev/null 2>&1 || true

# The simulated handpieces, one file per kind.
for kind in pocket summit boot tw-usb; do
  wine "$BIN/handsim.exe" new "Z:$OUT/sim/$kind.hp" --kind "$kind" >/dev/null 2>&1 ||
    { echo "tour: handsim new $kind failed" >&2; exit 2; }
done
cp "$OUT/sim/tw-usb.hp" "$OUT/sim/tw-rs232.hp"

faults=0
# The USB connection test ends with its verdict in a message box: asked for.
VERDICT="USB connection test passed"
# run <tag> <program> <handpiece kind or -> [tour_drive options...]
run() {
  tag=$1; program=$2; kind=$3; shift 3
  cp "$OUT/sim/$kind.hp" "$OUT/sim/run_$dpi$part.hp" 2>/dev/null || true
  sim=""
  [ "$kind" != "-" ] && sim="Z:$OUT/sim/run_$dpi$part.hp"
  echo "== $tag ($program, handpiece $kind, $dpi DPI)" | tee -a "$LOG"
  TINTWAND_SIM=$sim timeout 600 wine "$BIN/tour_drive.exe" "$BIN/$program.exe" "Z:$OUT/shots" "${tag}_$dpi" \
    --asked "$VERDICT" "$@" >>"$LOG" 2>&1
  rc=$?
  grep "^FAULT  ${tag}_$dpi" "$LOG" || true
  [ $rc = 0 ] || { echo "   $tag: exit code $rc" | tee -a "$LOG"; faults=$((faults + 1)); }
}

# The commands of the utilities build that talk to the handpiece (TargetDB, TintwandDB).
TARGET=2333,2335,2328,2329,2323
TINTWAND=2325,2327,2326

# One lane of one DPI: a Wine prefix of its own (the build prefix's registry with the
# DPI set, its drive C shared) and a display of its own, so the lanes are toured side
# by side. The part is "utils" (the utilities suite), "tools" (the other builds) or
# "all". Its log is $OUT/tour_<dpi><part>.log; it exits with the number of runs that
# had faults.
tour_dpi() {
  dpi=$1
  part=$2
  LOG=$OUT/tour_$dpi$part.log
  : >"$LOG"
  faults=0
  desk=$OUT/desktop_$dpi$part
  xvfb=""
  dpi_stop() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$desk"
  }
  trap dpi_stop EXIT
  private_prefix "$WINEPREFIX" "$desk/prefix"
  export WINEPREFIX="$desk/prefix"
  if ! private_display "$desk/display"; then
    xvfb=$private_xvfb
    echo "tour: Xvfb did not start for $dpi DPI" | tee -a "$LOG"
    exit 1
  fi
  xvfb=$private_xvfb
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$ROOT/tools/wine-run" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  sleep 2
  # The utilities suite: every command against a Pocket; at 96 DPI also the
  # handpiece's own dialogs against the other kinds.
  # What the dialogs' own menus open (file dialogs, About) at 96 DPI.
  menus=""
  [ "$dpi" = 96 ] && menus=--dialog-menus
  [ "$part" = tools ] || run utils_pocket wandtool-utils pocket --connect usb $menus
  if [ "$dpi" = 96 ] && [ "$part" != tools ]; then
    run utils_summit wandtool-utils summit --connect usb --only "$TARGET"
    run utils_twusb wandtool-utils tw-usb --connect usb --only "$TARGET,$TINTWAND"
    run utils_boot wandtool-utils boot --connect usb --only 2330,2154
    # A first-generation handpiece served on COM9, reached on COM2 (serial_ports.sh).
    echo "== utils_com ($dpi DPI, first generation on a served COM port)" | tee -a "$LOG"
    TINTWAND_SIM="" timeout 600 sh "$ROOT/tests/link/serial_ports.sh" "$BIN/tour_drive.exe" \
      "$BIN/wandtool-utils.exe" "Z:$OUT/shots" "utils_com_$dpi" --serve "Z:$OUT/sim/tw-rs232.hp" COM9 \
      --connect COM2 --only "$TARGET,$TINTWAND" --asked "$VERDICT" >>"$LOG" 2>&1 || {
      echo "   utils_com: failed" | tee -a "$LOG"; faults=$((faults + 1)); }
    grep "^FAULT  utils_com_$dpi" "$LOG" || true
  fi
  if [ "$part" != utils ]; then
    [ "$dpi" = 96 ] && run renesas_pocket wandtool-renesas pocket --connect usb
    run renesas_boot wandtool-renesas boot $menus
    run bootloader_boot wandtool-bootloader boot $menus
    run updater_pocket wandtool pocket $menus
  fi
  [ $faults -gt 100 ] && faults=100
  exit $faults
}

dpis=${WT_TOUR_DPI:-96 144}
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# At 96 DPI the utilities suite meets every kind of handpiece and the dialogs' own
# menus: the other builds go in a lane of their own beside it.
lanes=""
for dpi in $dpis; do
  if [ "$dpi" = 96 ]; then
    lanes="$lanes 96:utils 96:tools"
  else
    lanes="$lanes $dpi:all"
  fi
done
pids=""
for lane in $lanes; do
  (tour_dpi "${lane%%:*}" "${lane#*:}") &
  pids="$pids $!"
done
faults=0
for pid in $pids; do
  wait "$pid"
  faults=$((faults + $?))
done
for lane in $lanes; do
  cat "$OUT/tour_${lane%%:*}${lane#*:}.log" >>"$LOG"
  rm -f "$OUT/tour_${lane%%:*}${lane#*:}.log"
done

# One contact sheet per build and DPI, each window labelled with its command.
font=""
f=$(fc-match -f '%{file}' sans 2>/dev/null) && [ -f "$f" ] && font="-font $f"
for dpi in ${WT_TOUR_DPI:-96 144}; do
  for build in utils renesas bootloader updater; do
    args=""
    files=$(cat "$OUT"/shots/${build}_*_"$dpi".labels 2>/dev/null | wc -l)
    [ "$files" -gt 0 ] || continue
    list=$OUT/${build}_$dpi.list
    : >"$list"
    for labels in "$OUT"/shots/${build}_*_"$dpi".labels; do
      run_tag=$(basename "$labels" .labels)
      while IFS="$(printf '\t')" read -r file label; do
        printf '%s\t%s\n' "$OUT/shots/$file" "${run_tag%_$dpi}: $label" >>"$list"
      done <"$labels"
    done
    # montage takes each label from the file's own -label option.
    set --
    while IFS="$(printf '\t')" read -r file label; do
      set -- "$@" -label "$label" "$file"
    done <"$list"
    # Thumbnails at most 480 x 400 at 96 DPI and in proportion above, so the text
    # of every window stays as legible as on the screen.
    tw=$((480 * dpi / 96)); th=$((400 * dpi / 96))
    montage $font -pointsize 11 -background '#d8d8d8' -geometry "${tw}x${th}>+6+6" -tile 4x "$@" \
      "$OUT/${build}_$dpi.png" 2>>"$LOG" || { echo "tour: montage failed for $build $dpi" >&2; faults=$((faults + 1)); }
    rm -f "$list"
  done
done
ls "$OUT"/*.png 2>/dev/null
if [ $faults -gt 0 ]; then
  echo "tour: $faults runs with faults (see $LOG)"
  exit 1
fi
echo "tour: every window opened whole inside its work area, no unasked message box"
