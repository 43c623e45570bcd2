#!/bin/sh
# Builds wandtool and runs the shipped program (mode 3, the Pocket-model software
# updater) against a simulated Pocket handpiece (build/shots/pocket.hp, made once,
# running older firmware so there is something to update), until a real one is used
# (run build/x64/bin/wandtool.exe without TINTWAND_SIM).
#  - With a display: wandtool opens there; press a key, then OK.
#  - Without one: it runs on Xvfb, a driver presses the keys and buttons and runs the
#    whole update, saves screenshots of the release face, the start, the download and
#    the end in build/shots/, and prints the panel text and the outcome (exit 0 only
#    when the update completed).
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh"
wt_build_x64 >/dev/null
wt_wine_prefix
hp="$BUILD/shots/pocket.hp"
mkdir -p "$BUILD/shots"
cd "$BUILD/shots"
if [ -n "$DISPLAY" ]; then
  [ -f "$hp" ] || "$ROOT/tools/wine-run" "$BUILD/x64/bin/handsim.exe" new "$(winepath -w "$hp")" \
    --kind pocket --version TW0A.00.24.00
  TINTWAND_SIM="$(winepath -w "$hp")"
  export TINTWAND_SIM
  exec "$ROOT/tools/wine-run" "$BUILD/x64/bin/wandtool.exe"
fi
wt_display
trap wt_display_stop EXIT
rc=0
"$ROOT/tools/wine-run" "$BUILD/x64/bin/updater_drive.exe" "$(winepath -w "$BUILD/x64/bin/wandtool.exe")" \
  "$(winepath -w "$hp")" --shots "$(winepath -w "$BUILD/shots")" || rc=$?
for f in updater_release updater_start updater_download updater_end; do
  if [ -f "$f.bmp" ]; then convert "$f.bmp" "$f.png" && rm -f "$f.bmp"; fi
done
echo "Screenshots: $BUILD/shots/updater_release.png updater_start.png updater_download.png updater_end.png"
exit $rc
