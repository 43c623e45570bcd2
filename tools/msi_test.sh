#!/bin/sh
# The installer package as a technician meets it, in a fresh Wine prefix
# (build/msi-test/prefix, made anew on every run):
#  1. installs the demo package (msiexec /i ... /qn), checks the installed files and
#     the Start menu entries (target, arguments, working folder);
#  2. starts the installed updater as its demo entry does (updater_drive) and runs the
#     update of the demo handpiece until the calibration is saved and the download
#     starts, then closes it (a whole update takes minutes); the user's data folder
#     then holds the handpiece and the calibration backup, the installed copy is
#     untouched;
#  3. uninstalls (msiexec /x ... /qn): the program folder and the entries are gone,
#     the data folder with its backups stays;
#  4. a signed package of a lower version (made here with a throwaway certificate,
#     checked with osslsigncode verify) installs; the package under test replaces it,
#     leaving one installed copy; the older one then refuses to install.
# Needs the demo package (tools/release.sh) and build/x64/bin/updater_drive.exe.
# Argument: the package (default: the demo package of build/release).
set -e
. "$(dirname "$0")/env.sh"
"$ROOT/tools/deps.sh" wixl msitools osslsigncode openssl

T=$BUILD/msi-test
MSI=${1:-$(ls -t "$BUILD"/release/wandtool-*-x64-demo.msi 2>/dev/null | head -1)}
[ -f "$MSI" ] || { echo "msi_test: no package (run tools/release.sh first)" >&2; exit 1; }
STAGE=$(dirname "$MSI")/stage
DRIVE=$BUILD/x64/bin/updater_drive.exe
[ -f "$DRIVE" ] || { echo "msi_test: $DRIVE is missing (build the x64 tree)" >&2; exit 1; }

fail() { echo "msi_test: FAILED: $*" >&2; exit 1; }
phase() { echo "== $* (at $(( $(date +%s) - started )) s)"; }
ok() { printf '  ok: %s\n' "$*"; }

started=$(date +%s)
rm -rf "$T"
mkdir -p "$T/logs" "$T/shots"
export WINEPREFIX="$T/prefix"
# No menu entries of the host desktop for the prefix's shortcuts.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
WINE="$ROOT/tools/wine-run"
wt_display
cleanup() { wineserver -k >/dev/null 2>&1 || true; wt_display_stop; }
trap cleanup EXIT
phase "Fresh Wine prefix $WINEPREFIX"
"$WINE" wineboot -i >/dev/null 2>&1 || true
# Window frames drawn by Wine, as on Windows (the screenshot shows the caption).
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true

msi_property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v k="$2" '$1 == k {print $2}'; }
VERSION=$(msi_property "$MSI" ProductVersion)
PRODUCT=$(msi_property "$MSI" ProductName)
msiexec_run() { # msiexec_run <log name> <msiexec arguments...>
  log=$1; shift
  "$WINE" msiexec "$@" /qn /l*v "$(winepath -w "$T/logs/$log.log")" </dev/null >/dev/null 2>&1
}
# The installed products of the package's family: "name|version" lines.
installed() {
  "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ {if (n ~ /^Tintwand wandtool/) print n "|" v; n = ""; v = ""}
         $1 == "DisplayName" {sub(/^ *DisplayName +REG_SZ +/, ""); n = $0}
         $1 == "DisplayVersion" {v = $3}
         END {if (n ~ /^Tintwand wandtool/) print n "|" v}'
}
unix_path() { winepath -u "$1" 2>/dev/null; }

phase "Package contents"
# The demo package carries the simulator; the same description without it (the
# product package of tools/release.sh) carries none.
files_of() { msiinfo export "$1" File | tr -d '\r' | awk -F'\t' 'NR > 3 {n = split($3, a, "|"); print a[n]}' | sort | tr '\n' ' '; }
has_file() { echo " $(files_of "$1") " | grep -q " $2 "; }
has_file "$MSI" handsim.exe && has_file "$MSI" demo-pocket.hp || fail "the demo package lacks the simulator: $(files_of "$MSI")"
(cd "$STAGE" && wixl -a x64 -D "Version=$VERSION" -D "VersionAbove=${VERSION%.*}.$(( ${VERSION##*.} + 1 ))" -D Demo=no -D BinDir=bin -D DocDir=doc -D IconFile=wandtool.ico \
  -o "$T/product.msi" "$ROOT/packaging/wandtool.wxs") || fail "the package without the simulator was not made"
has_file "$T/product.msi" handsim.exe || has_file "$T/product.msi" demo-pocket.hp && fail "the product package carries the simulator"
[ "$(msi_property "$T/product.msi" ProductName)" = "Tintwand wandtool" ] || fail "the product package's name"
msiinfo export "$T/product.msi" Shortcut | grep -q demo && fail "the product package has the demo entry"
ok "demo package: $(files_of "$MSI")"
ok "product package: $(files_of "$T/product.msi")"

phase "Install $(basename "$MSI") ($PRODUCT $VERSION)"
msiexec_run install /i "$(winepath -w "$MSI")" || fail "msiexec /i ended with $?"
DIR=$(unix_path 'C:\Program Files\Tintwand\wandtool')
for f in wandtool.exe wandtool-utils.exe wandtool-renesas.exe wandtool-bootloader.exe usbprobe.exe adminprobe.exe \
  handsim.exe demo-pocket.hp quick-start.html quick-start/updater_start.png; do
  [ -f "$DIR/$f" ] || fail "not installed: $f"
done
for f in "$STAGE"/bin/*; do
  cmp -s "$f" "$DIR/$(basename "$f")" || fail "installed $(basename "$f") differs from the package's"
done
ok "files in C:\\Program Files\\Tintwand\\wandtool"
v=$(python3 "$ROOT/tools/pe_version.py" "$DIR/wandtool.exe")
[ "${v%.*}" = "$VERSION" ] || fail "wandtool.exe has version $v, the package $VERSION"
ok "wandtool.exe version $v = package version $VERSION"
[ "$(installed)" = "$PRODUCT|$VERSION" ] || fail "installed products: $(installed)"
ok "one installed product: $PRODUCT $VERSION"

# Windows puts a per-machine package's entries into the common Start menu; Wine's
# installer into the user's. Either is accepted; there must be exactly one.
MENU=$(find "$WINEPREFIX/drive_c" -type d -path '*Start Menu/Programs/Tintwand wandtool' | head -2)
[ "$(echo "$MENU" | grep -c .)" = 1 ] || fail "Start menu folder 'Tintwand wandtool' found ${MENU:+twice}${MENU:-nowhere}"
check_entry() { # check_entry <entry> <target file> <arguments>
  lnk="$MENU/$1.lnk"
  [ -f "$lnk" ] || fail "no Start menu entry \"$1\""
  info=$(python3 "$ROOT/tools/lnk_info.py" "$lnk")
  target=$(echo "$info" | sed -n 's/^target: //p')
  args=$(echo "$info" | sed -n 's/^arguments: //p')
  wkdir=$(echo "$info" | sed -n 's/^working folder: //p')
  [ "$target" = "C:\\Program Files\\Tintwand\\wandtool\\$2" ] || fail "\"$1\" starts $target"
  [ "$args" = "$3" ] || fail "\"$1\" passes \"$args\", not \"$3\""
  [ "${wkdir%\\}" = 'C:\Program Files\Tintwand\wandtool' ] || fail "\"$1\" starts in $wkdir"
  ok "\"$1\": $target $args (in $wkdir)"
}
check_entry "Software Updater" wandtool.exe /datafolder
check_entry "Utilities" wandtool-utils.exe /datafolder
check_entry "Boot Loader" wandtool-bootloader.exe /datafolder
check_entry "Renesas Tester" wandtool-renesas.exe /datafolder
check_entry "Quick-start guide" quick-start.html ""
check_entry "Software Updater (demo handpiece)" wandtool.exe /demo

phase "The installed updater, started as its demo entry starts it"
LOCAL_W=$("$WINE" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
DATA=$(unix_path "$LOCAL_W\\Tintwand\\wandtool")
[ -n "$DATA" ] && [ ! -e "$DATA" ] || fail "the data folder '$DATA' exists before the first start"
# TINTWAND_SIM (set by the driver) names the installed handpiece; /demo must replace
# it with the user's own copy, which it makes.
rc=0
"$WINE" "$DRIVE" 'C:\Program Files\Tintwand\wandtool\wandtool.exe' \
  'C:\Program Files\Tintwand\wandtool\demo-pocket.hp' --args /demo --folder 'C:\Program Files\Tintwand\wandtool' \
  --stop-at "Downloading software" --shots "$(winepath -w "$T/shots")" >"$T/logs/update.log" 2>&1 || rc=$?
for f in "$T"/shots/*.bmp; do [ -f "$f" ] && convert "$f" "${f%.bmp}.png" && rm -f "$f"; done
[ $rc = 0 ] || { cat "$T/logs/update.log"; fail "the update of the demo handpiece did not reach the download (exit $rc)"; }
[ -f "$T/shots/updater_release.png" ] && [ -f "$T/shots/updater_start.png" ] || fail "no picture of the updater's faces"
ok "the updater's faces: $T/shots/updater_release.png, updater_start.png; the calibration saved, the download started"
[ -f "$DATA/demo-pocket.hp" ] || fail "no demo handpiece in the data folder"
[ -f "$DATA/TWC_version_settings_H20" ] || fail "no calibration backup in the data folder: $(ls "$DATA")"
cmp -s "$STAGE/bin/demo-pocket.hp" "$DIR/demo-pocket.hp" || fail "the installed demo handpiece was changed"
cmp -s "$STAGE/bin/demo-pocket.hp" "$DATA/demo-pocket.hp" && fail "the user's demo handpiece was not used"
ok "data folder $LOCAL_W\\Tintwand\\wandtool: $(ls "$DATA" | tr '\n' ' ')"

phase "Uninstall"
msiexec_run uninstall /x "$(winepath -w "$MSI")" || fail "msiexec /x ended with $?"
[ ! -e "$DIR" ] || fail "the program folder is still there: $(ls "$DIR")"
[ ! -e "$MENU" ] || fail "the Start menu entries are still there"
[ -z "$(installed)" ] || fail "still installed: $(installed)"
[ -f "$DATA/TWC_version_settings_H20" ] && [ -f "$DATA/demo-pocket.hp" ] || fail "the data folder lost its files"
ok "program folder and entries gone; the data folder keeps $(ls "$DATA" | tr '\n' ' ')"

phase "Signed package of a lower version, then an upgrade"
# A throwaway code-signing certificate, its password only in the environment.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$T/test.key" -out "$T/test.crt" -days 2 \
  -subj "/CN=wandtool test signer" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
WT_SIGN_PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
export WT_SIGN_PASSWORD
openssl pkcs12 -export -inkey "$T/test.key" -in "$T/test.crt" -out "$T/test.pfx" -passout env:WT_SIGN_PASSWORD
major=${VERSION%%.*}; rest=${VERSION#*.}; minor=${rest%%.*}
if [ "$minor" -gt 0 ]; then OLD=$major.$((minor - 1)).0; else OLD=$((major - 1)).0.0; fi
WT_RELEASE_DIR="$T/old" WT_RELEASE_BUILT=1 WT_PACKAGE_VERSION=$OLD WT_SIGN_PFX="$T/test.pfx" WT_SIGN_TIMESTAMP_URL= \
  "$ROOT/tools/release.sh" >"$T/logs/release-old.log" 2>&1 || { cat "$T/logs/release-old.log"; fail "signed release"; }
grep -q "$WT_SIGN_PASSWORD" "$T/logs/release-old.log" && fail "the release's output shows the password"
OLD_MSI=$(ls "$T"/old/wandtool-"$OLD"-x64-demo.msi)
for f in "$OLD_MSI" "$T/old/stage/bin/wandtool.exe" "$T/old/stage/bin/usbprobe.exe"; do
  osslsigncode verify -CAfile "$T/test.crt" -in "$f" >"$T/logs/verify.log" 2>&1 ||
    { cat "$T/logs/verify.log"; fail "signature of $(basename "$f")"; }
done
ok "signed and verified: $(basename "$OLD_MSI"), wandtool.exe, usbprobe.exe"
# A wrong password: the release fails and says so, without a package.
if WT_RELEASE_DIR="$T/bad" WT_SIGN_PFX="$T/test.pfx" WT_SIGN_PASSWORD=wrong WT_SIGN_TIMESTAMP_URL= \
  "$ROOT/tools/release.sh" >"$T/logs/release-bad.log" 2>&1; then
  fail "signing with a wrong password succeeded"
fi
grep -q "signing failed" "$T/logs/release-bad.log" || fail "a failed signing was not reported"
grep -q "== Windows x64 programs" "$T/logs/release-bad.log" && fail "a wrong password was found only after the build"
ls "$T"/bad/*.msi >/dev/null 2>&1 && fail "a package was left after a failed signing"
ok "a wrong password stops the release with a message and no package"

msiexec_run install-old /i "$(winepath -w "$OLD_MSI")" || fail "installing $OLD ended with $?"
[ "$(installed)" = "$PRODUCT|$OLD" ] || fail "after installing $OLD: $(installed)"
msiexec_run upgrade /i "$(winepath -w "$MSI")" || fail "the upgrade to $VERSION ended with $?"
[ "$(installed)" = "$PRODUCT|$VERSION" ] || fail "after the upgrade: $(installed)"
cmp -s "$STAGE/bin/wandtool.exe" "$DIR/wandtool.exe" || fail "the upgrade left the old wandtool.exe"
ok "$OLD replaced by $VERSION: one installed copy"
rc=0
msiexec_run downgrade /i "$(winepath -w "$OLD_MSI")" || rc=$?
[ $rc != 0 ] || fail "the older package installed over the newer one"
[ "$(installed)" = "$PRODUCT|$VERSION" ] || fail "after the refused downgrade: $(installed)"
ok "the older package refuses to install (msiexec exit $rc); $VERSION stays"
# Another package of the same version (here the one without the simulator) replaces
# the installed one too.
msiexec_run same-version /i "$(winepath -w "$T/product.msi")" || fail "the package of the same version ended with $?"
[ "$(installed)" = "Tintwand wandtool|$VERSION" ] || fail "after the package of the same version: $(installed)"
[ ! -e "$DIR/handsim.exe" ] || fail "the simulator of the replaced demo package is still installed"
ok "a package of the same version replaced it: one installed copy, no simulator"
msiexec_run uninstall-2 /x "$(winepath -w "$T/product.msi")" || fail "the last uninstall ended with $?"
[ ! -e "$DIR" ] && [ -z "$(installed)" ] || fail "the last uninstall left the program"

echo "== Installer package: all checks passed in $(( $(date +%s) - started )) s"
