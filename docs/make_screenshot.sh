#!/usr/bin/env bash
# Renders docs/window.png: the window with a GPS logger's track chosen, drawn
# by the program itself on Qt's offscreen platform.
#   docs/make_screenshot.sh [PATH_TO_GRIDPIN]   (default build/release/bin/gridpin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/bin/gridpin}
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
# A short neutral path reads better in the picture than the checkout's.
cp tests/window/data/track.csv "$demo/track.csv"
QT_QPA_PLATFORM=offscreen "$bin" --screenshot docs/window.png "$demo/track.csv"
