#!/usr/bin/env bash
# Renders docs/window.png: the window with a GPS logger's track chosen and
# the drawing of its positions below the controls, drawn by the program
# itself on Qt's offscreen platform. The track, docs/walk.csv, is made up: a
# walk around a lake.
#   docs/make_screenshot.sh [PATH_TO_GRIDPIN]   (default build/release/bin/gridpin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/release/bin/gridpin}")
out=$(pwd)/docs/window.png
track=$(pwd)/docs/walk.csv
# The picture shows the track where a user keeps it, ~/GPS/walk.csv of a
# user "anna": a private mount namespace lays an empty /home over the real
# one for this one run, so nothing outside it is touched. Where namespaces
# are not allowed the track is shown from a temporary folder instead.
draw='mkdir -p /home/anna/GPS && cp "$2" /home/anna/GPS/walk.csv &&
      HOME=/home/anna QT_QPA_PLATFORM=offscreen "$1" --screenshot "$3" /home/anna/GPS/walk.csv'
if unshare --mount --map-root-user true 2>/dev/null; then
  unshare --mount --map-root-user sh -c "mount -t tmpfs none /home && $draw" sh "$bin" "$track" "$out"
else
  echo "make_screenshot: no mount namespace here; the path shown is a temporary one" >&2
  demo=$(mktemp -d)
  trap 'rm -rf "$demo"' EXIT
  mkdir -p "$demo/GPS" && cp "$track" "$demo/GPS/walk.csv"
  QT_QPA_PLATFORM=offscreen "$bin" --screenshot "$out" "$demo/GPS/walk.csv"
fi
