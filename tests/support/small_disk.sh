#!/bin/sh
# Runs a Windows program under Wine with a small disk of its own: a 64 KB tmpfs
# mounted on a folder of this run, named to the program by WT_SMALL_DISK as a Wine
# path (Z:\...). Mounting needs root (CI runs as root); without it the run fails
# with a message rather than passing untested. Unmounted and removed at the end.
#   small_disk.sh PROGRAM [ARGS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
run=$(mktemp -d "${TMPDIR:-/tmp}/wt-disk.XXXXXX")
cleanup() {
  umount "$run/disk" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir "$run/disk"
if ! mount -t tmpfs -o size=64k,mode=0777 wt-small-disk "$run/disk"; then
  echo "small_disk: cannot mount a 64 KB tmpfs on $run/disk (root and mount are needed)" >&2
  exit 1
fi
WT_SMALL_DISK=$(printf 'Z:%s' "$run/disk" | sed 's|/|\\|g')
export WT_SMALL_DISK
"$root/tools/wine-run" "$@"
