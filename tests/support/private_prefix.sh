# Sourced by the scripts that run a program in a Wine prefix of its own (its own Wine
# server, devices and desktop): private_prefix BASE PREFIX makes PREFIX from the
# build's prefix BASE, with the registry copied and drive C shared.
private_prefix() {
  mkdir -p "$2/dosdevices"
  cp "$1/system.reg" "$1/user.reg" "$1/userdef.reg" "$2/"
  if [ -f "$1/.update-timestamp" ]; then cp "$1/.update-timestamp" "$2/"; fi
  ln -s "$1/drive_c" "$2/drive_c"
  ln -s ../drive_c "$2/dosdevices/c:"
  ln -s / "$2/dosdevices/z:"
}
