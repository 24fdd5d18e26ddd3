#!/usr/bin/env bash
# The setup program under wine, as on a user's machine: it installs silently
# with every choice (the window with its Start menu entry and "Open with"
# for .csv files, gridpin-convert on the PATH), the installed gridpin-convert
# converts a real log (or a
# generated one when the real logs are absent) with the Linux build's bytes
# and runs from a new Command Prompt through the PATH, and its uninstaller
# leaves Program Files, the Start menu, the PATH, "Open with" and the
# registry as they were, but for a file of the user's in the install folder,
# which stays.
# Usage: installer_test.sh RUN_UNDER_WINE SETUP.exe LINUX_GRIDPIN_CONVERT REALDATA_DIR
set -euo pipefail
wine=$1 setup=$2 linux_convert=$3 realdata=$4
# The prefix run-under-wine uses (made on its first run).
"$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1
prefix=$(sed -n "s/^export WINEPREFIX='\(.*\)'$/\1/p" "$wine")
export WINEPREFIX=$prefix
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
programs="$prefix/drive_c/Program Files"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
# What the uninstaller must give back.
state() {
  (cd "$programs" && find . | LC_ALL=C sort)
  echo "--- Start menu"
  (cd "$menu" && find . | LC_ALL=C sort)
  echo "--- PATH"
  "$wine" reg query "$environment" /v Path 2>/dev/null | tr -d '\r' | grep -i 'path'
  echo "--- uninstall entries"
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -i gridpin || true
  "$wine" reg query 'HKLM\Software\gridpin' 2>/dev/null | tr -d '\r' || true
  echo "--- Open with"
  "$wine" reg query 'HKLM\Software\Classes\Applications' 2>/dev/null | tr -d '\r' | grep -i gridpin || true
  "$wine" reg query 'HKLM\Software\Classes\.csv\OpenWithList' 2>/dev/null | tr -d '\r' | grep -i gridpin || true
}
# What a run that stopped half-way left installed goes first.
if [ -f "$programs/gridpin/Uninstall.exe" ]; then
  "$wine" 'C:\Program Files\gridpin\Uninstall.exe' /S </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
  rm -rf "$programs/gridpin"
fi
state > "$work/before"
grep -qi 'C:\\Program Files\\gridpin' "$work/before" && fail "gridpin is already installed in $prefix"

"$wine" "$setup" /S /PATH=1 </dev/null >/dev/null 2>&1 || fail "the setup program failed"
"$wineserver" -w
installed="$programs/gridpin"
for f in gridpin.exe gridpin-convert.exe setup.ini README.txt LICENSE.txt Uninstall.exe; do
  [ -f "$installed/$f" ] || fail "not installed: $f"
done
for f in gridpin.lnk "gridpin-convert (Command Prompt).lnk" "gridpin README.lnk"; do
  [ -f "$menu/gridpin/$f" ] || fail "no Start menu entry $f"
done
"$wine" reg query 'HKLM\Software\Classes\Applications\gridpin.exe\shell\open\command' | tr -d '\r' |
  grep -qF '"C:\Program Files\gridpin\gridpin.exe" "%1"' || fail "gridpin is not offered in Open with"
"$wine" reg query 'HKLM\Software\Classes\.csv\OpenWithList\gridpin.exe' >/dev/null 2>&1 ||
  fail "gridpin is not in the Open with list of .csv files"
# The installed window starts and answers (its version goes to a console
# it was started from, else to a box: no display here, so none shows).
env -u DISPLAY "$wine" 'C:\Program Files\gridpin\gridpin.exe' --version </dev/null >/dev/null 2>&1 ||
  fail "the installed gridpin.exe does not start"
"$wine" reg query "$environment" /v Path | tr -d '\r' | grep -qi 'C:\\Program Files\\gridpin$' ||
  fail "the install folder is not at the end of the PATH"
"$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\gridpin' /v QuietUninstallString |
  grep -q 'Uninstall.exe" /S' || fail "no entry in Apps & features"

if [ -f "$realdata/mtk_logger_m241.csv" ]; then
  cp "$realdata/mtk_logger_m241.csv" "$work/log.csv"
else
  {
    printf 'INDEX,DATE,TIME,LATITUDE,LONGITUDE,HEIGHT\r\n'
    for i in $(seq 1 500); do printf '%d,2024/05/01,10:%02d:%02d,51.%06d,12.%06d,%d\r\n' "$i" $((i / 60 % 60)) $((i % 60)) $((311770 + i)) $((413179 + i)) $((140 + i % 9)); done
  } > "$work/log.csv"
fi
(cd "$work" && "$linux_convert" --type both -o linux.kml log.csv >/dev/null)
(cd "$work" && "$wine" 'C:\Program Files\gridpin\gridpin-convert.exe' --type both -o windows.kml log.csv </dev/null >/dev/null) ||
  fail "the installed gridpin-convert.exe failed"
cmp -s "$work/linux.kml" "$work/windows.kml" || fail "the installed program's KML differs from Linux's"
# A new Command Prompt finds it through the PATH.
(cd "$work" && "$wine" cmd /c 'gridpin-convert --type line -o path.kml log.csv' </dev/null >/dev/null 2>&1) ||
  fail "gridpin-convert is not found through the PATH"
[ -s "$work/path.kml" ] || fail "nothing written through the PATH"

# A file of the user's in the install folder is not the uninstaller's.
echo "mine" > "$installed/notes.txt"
"$wine" 'C:\Program Files\gridpin\Uninstall.exe' /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
# It runs on from a copy of itself: wait for every program of the prefix.
"$wineserver" -w
[ "$(cat "$installed/notes.txt" 2>/dev/null)" = mine ] || fail "the uninstaller removed the user's file"
[ "$(cd "$installed" && ls -A)" = notes.txt ] || fail "left in the install folder: $(ls -A "$installed")"
rm -r "$installed"
state > "$work/after"
diff "$work/before" "$work/after" >&2 || fail "the uninstaller did not put everything back"
echo "ok: installed, converted, uninstalled"
