#!/usr/bin/env bash
# The portable zip as a Windows user unpacks it: the programs with the
# sample settings beside them, README.txt and LICENSE.txt; every text with
# CR LF line ends and the settings' places as Windows names them; programs
# that need no DLL beyond Windows' own.
# Usage: zip_test.sh ZIP
set -euo pipefail
zip=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
unzip -q "$zip" -d "$work"
top="$work/$(basename "$zip" .zip)"
for f in gridpin.exe gridpin-convert.exe setup.ini README.txt LICENSE.txt; do
  [ -f "$top/$f" ] || fail "not in the zip: $f"
done
for f in setup.ini README.txt LICENSE.txt; do
  bare=$(grep -c -v $'\r$' "$top/$f" || true)
  [ "$bare" = 0 ] || fail "$f has $bare lines without CR LF"
done
for linux in /etc/ '~/' XDG_CONFIG_HOME .config; do
  grep -qF -- "$linux" "$top/setup.ini" "$top/README.txt" && fail "a Linux place ($linux) in the Windows texts"
done
grep -qF '%APPDATA%\gridpin\setup.ini' "$top/setup.ini" || fail "setup.ini does not name %APPDATA%\\gridpin\\setup.ini"
grep -qF 'C:\Users\you\Documents\GPS' "$top/README.txt" || fail "README.txt has no Windows paths"
# Windows' own DLLs only: libzip, zlib and the C++ runtime are linked in.
for exe in "$top"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
  for dll in $dlls; do
    case $dll in
      KERNEL32.DLL | USER32.DLL | GDI32.DLL | ADVAPI32.DLL | SHELL32.DLL | OLE32.DLL | COMDLG32.DLL | COMCTL32.DLL | \
        MSVCRT.DLL | VERSION.DLL | UXTHEME.DLL | SHLWAPI.DLL) ;;
      *) fail "$(basename "$exe") needs $dll" ;;
    esac
  done
done
echo "ok: $(basename "$zip")"
