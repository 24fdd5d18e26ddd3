#!/usr/bin/env bash
# A path cut into trips and drawn in colours, read back by other programs:
# GDAL's LIBKML driver finds each trip of both mode as a folder of its own
# (a layer) with its points and the runs of its path, each run with its
# shared style; @tmcw/togeojson (npm, when node is there and its packages
# are in the cache) reads every run with its trip's name and colour.
# Usage: trips.sh GRIDPIN_CONVERT GOLDEN_CASES_DIR [CACHE_DIR]. Exit 77:
# skipped (no GDAL with LIBKML).
set -euo pipefail
convert=$1 cases=$2
cache=${3:-$(dirname "$0")/../../build/npm-cache}
cache=$(cd "$cache" 2>/dev/null && pwd || true)
command -v ogrinfo >/dev/null || { echo "skipped: no ogrinfo"; exit 77; }
ogrinfo --formats | grep -q LIBKML || { echo "skipped: GDAL without LIBKML"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$cases/trips.csv" "$work/trips.csv"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
dash=$(printf '\xe2\x80\x93')

"$convert" --form 2.2 --type both --split-gap 30m --colour-by speed --facts trips.csv >/dev/null
layers=$(ogrinfo -ro trips.kml | grep '^[0-9]*: ')
[ "$layers" = "$(printf '1: 2024-05-01 08:00%s08:01\n2: 2024-05-01 10:05%s10:06\n3: 2024-05-02 00:10%s00:12' "$dash" "$dash" "$dash")" ] ||
  fail "trips as layers: $layers"
drive=$(ogrinfo -ro trips.kml "2024-05-01 10:05${dash}10:06")
grep -q "Feature Count: 10" <<<"$drive" || fail "the drive's 8 points and 2 runs: $drive"
[ "$(grep -c '^  Style = @colour-' <<<"$drive")" = 2 ] || fail "the drive's runs' styles: $drive"
grep -q "Style = @colour-3" <<<"$drive" && grep -q "Style = @colour-4" <<<"$drive" || fail "the drive's colours: $drive"
grep -q "LINESTRING Z (11.4604 47.3 574,11.463 47.3 572.5,11.4656 47.3 571,11.4682 47.3 569.5)" <<<"$drive" ||
  fail "the drive's second run: $drive"
grep -q "begin (DateTime) = 2024/05/01 10:05:00+00" <<<"$drive" || fail "the drive's time span: $drive"
grep -q "Distance: 1.38 km" <<<"$drive" || fail "the drive's facts: $drive"
ferry=$(ogrinfo -ro trips.kml "2024-05-02 00:10${dash}00:12")
grep -q "LINESTRING Z (179.996 -16.5 2,179.9975 -16.5 2,179.999 -16.5 2,-179.9995 -16.5 2,-179.998 -16.5 2,-179.9965 -16.5 2)" <<<"$ferry" ||
  fail "the ferry over the antimeridian: $ferry"

"$convert" --form 2.2 --type line --split day --colour-by trip -o days.kml trips.csv >/dev/null
days=$(ogrinfo -ro -al days.kml)
grep -q "Style = @trip-0" <<<"$days" && grep -q "Style = @trip-1" <<<"$days" || fail "a colour a day: $days"

if command -v node >/dev/null && [ -n "$cache" ] && [ -d "$cache/node_modules/@tmcw/togeojson" ]; then
  NODE_PATH="$cache/node_modules" node - trips.kml <<'JS'
const fs = require("fs");
const { DOMParser } = require("@xmldom/xmldom");
const { kml } = require("@tmcw/togeojson");
const doc = new DOMParser().parseFromString(fs.readFileSync(process.argv[2], "utf8"), "text/xml");
const features = kml(doc).features;
const fail = (why) => { console.error("FAIL: " + why + "\n" + JSON.stringify(features, null, 1)); process.exit(1); };
const runs = features.filter((f) => f.geometry && f.geometry.type === "LineString");
const names = runs.map((f) => f.properties.name);
const dash = "\u2013";
const want = ["2024-05-01 08:00" + dash + "08:01", "2024-05-01 10:05" + dash + "10:06", "2024-05-01 10:05" + dash + "10:06",
              "2024-05-02 00:10" + dash + "00:12"];
if (JSON.stringify(names) !== JSON.stringify(want)) fail("runs " + JSON.stringify(names));
const strokes = runs.map((f) => f.properties.stroke);
if (JSON.stringify(strokes) !== JSON.stringify(["#D7191C", "#FDAE61", "#D7191C", "#D7191C"])) fail("colours " + JSON.stringify(strokes));
if (features.filter((f) => f.geometry && f.geometry.type === "Point").length !== 22) fail("points");
JS
  echo "togeojson: ok"
fi
echo "ok"
