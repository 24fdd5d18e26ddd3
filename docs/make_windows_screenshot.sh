#!/usr/bin/env bash
# Draws docs/window-windows.png: gridpin.exe of the Windows build under wine
# with a real logger export chosen (../shared/realdata, else the sample log),
# as C:\GPS\NAME.csv, in a wine desktop on an X server of its own (Xvfb
# :95), cut to the window.
#   docs/make_windows_screenshot.sh   (after scripts/test windows or cmake --build --preset windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/windows
out=$PWD/docs/window-windows.png
log=$PWD/../shared/realdata/mtk_logger_m241.csv
[ -f "$log" ] || log=$PWD/docs/sample/track.csv
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "make_windows_screenshot: $tool is missing (xvfb, xdotool, imagemagick)" >&2; exit 1; }
done
[ -x "$build/bin/gridpin.exe" ] || { echo "make_windows_screenshot: build the windows preset first" >&2; exit 1; }

export DISPLAY=:95
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
prefix=$(sed -n "s/^export WINEPREFIX='\(.*\)'$/\1/p" "$build/run-under-wine")
folder="$prefix/drive_c/GPS"
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p "$folder"
# The window as it first opens: not where a run by hand in this prefix left
# it, nor with that run's choices.
"$build/run-under-wine" reg delete 'HKCU\Software\gridpin' /f </dev/null >/dev/null 2>&1 || true
name=$(basename "$log")
cp "$log" "$folder/$name"
"$build/run-under-wine" explorer /desktop=gridpin,760x720 'Z:'"${build//\//\\}"'\bin\gridpin.exe' "C:\\GPS\\$name" \
  </dev/null >/dev/null 2>&1 &
# The wine desktop appears, then the window in it with the file read.
for _ in $(seq 100); do xdotool search --name 'gridpin - Wine desktop' >/dev/null 2>&1 && break; sleep 0.2; done
sleep 6
shot=$(mktemp --suffix=.png)
import -window root "$shot"
# The window alone: the desktop's plain colour cut away around it.
convert "$shot" -crop 760x720+0+0 +repage -bordercolor '#2a6f96' -trim +repage "$out" 2>/dev/null ||
  convert "$shot" -crop 760x720+0+0 +repage -trim +repage "$out"
rm -f "$shot"
echo "$out"
