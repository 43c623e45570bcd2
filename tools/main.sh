#!/bin/sh
# Builds wandtool and runs the shipped program (mode 3). With a display it
# opens there; without one it runs on Xvfb and saves screenshots in build/shots.
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh"
wt_build_x64 >/dev/null
wt_wine_prefix
if [ -n "$DISPLAY" ]; then
  exec "$ROOT/tools/wine-run" "$BUILD/x64/bin/wandtool.exe"
fi
wt_display
trap wt_display_stop EXIT
mkdir -p "$BUILD/shots"
"$ROOT/tools/wine-run" "$BUILD/x64/bin/wandtool.exe" &
pid=$!
i=0
until xdotool search --name "TW Software Updater" >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 300 ] && { echo "wandtool did not open its window" >&2; kill $pid; exit 1; }
  sleep 0.1
done
sleep 1
import -window root "$BUILD/shots/start.png"
echo "wandtool is running; screenshot: $BUILD/shots/start.png"
kill $pid 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait $pid 2>/dev/null || true
