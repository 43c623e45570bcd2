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

# private_display FILE: starts an Xvfb display of its own (Xvfb takes the first free
# number itself and writes it to FILE when it is ready) and exports DISPLAY;
# private_xvfb is its process. Fails when Xvfb does not start within 30 s.
private_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1" >/dev/null 2>&1 &
  private_xvfb=$!
  private_i=0
  until [ -s "$1" ]; do
    private_i=$((private_i + 1))
    if [ $private_i -gt 300 ] || ! kill -0 "$private_xvfb" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  DISPLAY=":$(head -n 1 "$1")"
  export DISPLAY
}
