#!/bin/sh
# Builds the release a technician installs: the Windows x64 programs, stripped (their
# debug information kept beside them), and a Windows Installer package made with
# wixl, signed when a certificate is given.
#
#   build/release/wandtool-<version>-x64-demo.msi   stand-in firmware (the default),
#                                                   with the simulated handpiece
#   build/release/wandtool-<version>-x64.msi        product firmware (WT_FIRMWARE_INCLUDE)
#   build/release/wandtool-<version>-x64-debug/     the debug information (*.debug)
#
# The demo package comes from the programs of build/x64, the tree the tests run
# (RelWithDebInfo: optimised, with debug information, which is stripped here), so the
# tested binaries are the shipped ones and nothing is compiled twice. A product
# package is built in build/release-x64 with the firmware include file and without
# the tests.
#
# Settings (environment):
#   WT_FIRMWARE_INCLUDE     include file (file A) of the product firmware; unset: demo
#   WT_INSTRUMENT_VENDOR    USB vendor id of the product's handpieces (with the above)
#   WT_SIGN_PFX             PKCS#12 file of the code-signing certificate; unset: unsigned
#   WT_SIGN_PASSWORD        its password (read from the environment, never shown)
#   WT_SIGN_TIMESTAMP_URL   timestamp server (default http://timestamp.digicert.com;
#                           empty: no timestamp)
#   WT_RELEASE_DIR          output folder (default build/release)
#   WT_PACKAGE_VERSION      tests only: the package claims this version instead of the
#                           programs' own (the upgrade test packs an older one)
#   WT_RELEASE_BUILT        1: the x64 tree has just been built (tools/test.sh); its
#                           programs are packed as they are, without a build step
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh" wixl msitools osslsigncode openssl

OUT=${WT_RELEASE_DIR:-$BUILD/release}
PROGRAMS="wandtool wandtool-utils wandtool-renesas wandtool-bootloader usbprobe adminprobe"
OBJCOPY=x86_64-w64-mingw32-objcopy

if [ -n "$WT_FIRMWARE_INCLUDE" ]; then
  [ -f "$WT_FIRMWARE_INCLUDE" ] || { echo "release: WT_FIRMWARE_INCLUDE: no such file: $WT_FIRMWARE_INCLUDE" >&2; exit 1; }
  DEMO=no
  TREE=$BUILD/release-x64
  set -- -DWT_BUILD_TESTS=OFF "-DWT_FIRMWARE_INCLUDE=$WT_FIRMWARE_INCLUDE"
  [ -n "$WT_INSTRUMENT_VENDOR" ] && set -- "$@" "-DWT_INSTRUMENT_VENDOR=$WT_INSTRUMENT_VENDOR"
else
  DEMO=yes
  TREE=$BUILD/x64
  set --
fi

# The certificate and its password are checked first, before anything is built.
if [ -n "$WT_SIGN_PFX" ]; then
  [ -f "$WT_SIGN_PFX" ] || { echo "release: WT_SIGN_PFX: no such file: $WT_SIGN_PFX" >&2; exit 1; }
  # (A certificate exported by older Windows uses the legacy ciphers.)
  pfx_opens() { printf '%s\n' "${WT_SIGN_PASSWORD-}" | openssl pkcs12 -in "$WT_SIGN_PFX" -noout -passin stdin "$@" >/dev/null 2>&1; }
  if ! pfx_opens && ! pfx_opens -legacy; then
    echo "release: signing failed: the certificate $WT_SIGN_PFX cannot be opened with the password in WT_SIGN_PASSWORD" >&2
    exit 1
  fi
fi

if [ "$WT_RELEASE_BUILT" = 1 ] && [ "$DEMO" = yes ]; then
  echo "== Windows x64 programs ($TREE, as built)"
  for p in $PROGRAMS handsim; do
    [ -f "$TREE/bin/$p.exe" ] || { echo "release: $TREE/bin/$p.exe is missing" >&2; exit 1; }
  done
else
  echo "== Windows x64 programs ($TREE)"
  launcher=""
  command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
  # The test tree is configured once (by the other commands, or here on a fresh clone);
  # the product tree every time, with the settings of this run.
  if [ "$DEMO" = no ] || [ ! -f "$TREE/CMakeCache.txt" ]; then
    # shellcheck disable=SC2086
    (cd "$ROOT" && cmake --preset windows-x64 -B "$TREE" $launcher "$@" >/dev/null)
  fi
  targets=""
  for p in $PROGRAMS; do targets="$targets --target $p"; done
  [ "$DEMO" = yes ] && targets="$targets --target handsim"
  # shellcheck disable=SC2086
  cmake --build "$TREE" -j "$JOBS" $targets
fi

# The package's version is the programs' version resource (a.b.c.0).
files=""
for p in $PROGRAMS; do files="$files $TREE/bin/$p.exe"; done
# shellcheck disable=SC2086
versions=$(python3 "$ROOT/tools/pe_version.py" $files) || exit 1
file_version=$(echo "$versions" | head -1)
[ "$(echo "$versions" | sort -u | wc -l)" = 1 ] ||
  { echo "release: the programs' versions differ: $(echo $versions)" >&2; exit 1; }
VERSION=${file_version%.*}
if [ -n "$WT_PACKAGE_VERSION" ]; then
  echo "release: the package claims version $WT_PACKAGE_VERSION (the programs are $VERSION)"
  VERSION=$WT_PACKAGE_VERSION
fi
# The next version up (the package replaces installed ones below it: the same version
# too, so a rebuilt or the product package replaces the demo package of its version).
VERSION_ABOVE=${VERSION%.*}.$(( ${VERSION##*.} + 1 ))
NAME=wandtool-$VERSION-x64
[ "$DEMO" = yes ] && MSI_NAME=$NAME-demo.msi || MSI_NAME=$NAME.msi

STAGE=$OUT/stage
DEBUG_DIR=$OUT/$NAME-debug
rm -rf "$STAGE" "$DEBUG_DIR"
mkdir -p "$STAGE/bin" "$STAGE/doc/quick-start" "$DEBUG_DIR"

echo "== Stripping (debug information in $DEBUG_DIR)"
strip_program() {
  name=$1
  "$OBJCOPY" --only-keep-debug "$TREE/bin/$name.exe" "$DEBUG_DIR/$name.debug"
  # The debug link names the file beside the program (or in the debugger's search path).
  (cd "$DEBUG_DIR" && "$OBJCOPY" --strip-debug --strip-unneeded --add-gnu-debuglink="$name.debug" \
    "$TREE/bin/$name.exe" "$STAGE/bin/$name.exe")
}
for p in $PROGRAMS; do strip_program "$p"; done

if [ "$DEMO" = yes ]; then
  strip_program handsim
  # The demo handpiece: a simulated Pocket with older firmware, so a trainee has
  # something to update.
  wt_wine_prefix
  "$ROOT/tools/wine-run" "$STAGE/bin/handsim.exe" new "$(winepath -w "$STAGE/bin/demo-pocket.hp")" \
    --kind pocket --version TW0A.00.24.00 >/dev/null
  [ -s "$STAGE/bin/demo-pocket.hp" ] || { echo "release: the demo handpiece was not made" >&2; exit 1; }
fi

echo "== Quick-start guide"
python3 "$ROOT/tools/md2html.py" "$ROOT/docs/quick-start.md" "$STAGE/doc/quick-start.html"
cp "$ROOT"/docs/quick-start/*.png "$STAGE/doc/quick-start/"

# Authenticode signature with osslsigncode when a certificate is given.
sign() {
  file=$1
  set -- sign -pkcs12 "$WT_SIGN_PFX" -readpass - -h sha256 -n "$PRODUCT"
  ts=${WT_SIGN_TIMESTAMP_URL-http://timestamp.digicert.com}
  [ -n "$ts" ] && set -- "$@" -t "$ts"
  rm -f "$file.signed"
  # The password goes through a pipe, never on a command line.
  if ! printf '%s' "${WT_SIGN_PASSWORD-}" | osslsigncode "$@" -in "$file" -out "$file.signed" >"$OUT/sign.log" 2>&1; then
    echo "release: signing $(basename "$file") failed:" >&2
    cat "$OUT/sign.log" >&2
    # No package is left that could pass for the signed one.
    rm -f "$file.signed" "$OUT/$MSI_NAME"
    exit 1
  fi
  mv "$file.signed" "$file"
}
[ "$DEMO" = yes ] && PRODUCT="Tintwand wandtool (Demo)" || PRODUCT="Tintwand wandtool"
if [ -n "$WT_SIGN_PFX" ]; then
  echo "== Signing the programs"
  for f in "$STAGE"/bin/*.exe; do sign "$f"; done
fi

echo "== Package $MSI_NAME"
mkdir -p "$OUT"
rm -f "$OUT/$MSI_NAME"
cp "$ROOT/resources/icons/wandtool.ico" "$STAGE/wandtool.ico"
# (wixl finds the package's files by paths relative to its working folder only.)
(cd "$STAGE" && wixl -a x64 -D "Version=$VERSION" -D "VersionAbove=$VERSION_ABOVE" -D "Demo=$DEMO" -D BinDir=bin -D DocDir=doc \
  -D IconFile=wandtool.ico -o "$OUT/$MSI_NAME" "$ROOT/packaging/wandtool.wxs")
if [ -n "$WT_SIGN_PFX" ]; then
  sign "$OUT/$MSI_NAME"
  rm -f "$OUT/sign.log"
  echo "Signed: $OUT/$MSI_NAME"
else
  echo "Unsigned: $OUT/$MSI_NAME (set WT_SIGN_PFX and WT_SIGN_PASSWORD to sign)"
fi
