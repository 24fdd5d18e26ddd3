#!/usr/bin/env bash
# A KML 2.2 track read back by @tmcw/togeojson (npm): one LineString whose
# coordTimes are the file's times, and points whose properties hold the
# fields as data. Needs node and npm; the packages go into a cache folder
# once. CI runs it when node is present.
# Usage: togeojson.sh GRIDPIN_CONVERT GOLDEN_CASES_DIR [CACHE_DIR]. Exit 77: skipped.
set -euo pipefail
convert=$1 cases=$2
cache=${3:-$(dirname "$0")/../../build/npm-cache}
command -v node >/dev/null && command -v npm >/dev/null || { echo "skipped: no node/npm"; exit 77; }
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
if [ ! -d "$cache/node_modules/@tmcw/togeojson" ]; then
  (cd "$cache" && npm install --silent --no-audit --no-fund @tmcw/togeojson@5 @xmldom/xmldom@0.8 >/dev/null) ||
    { echo "skipped: npm install failed"; exit 77; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$cases/logger.csv" "$work/log.csv"
(cd "$work" && "$convert" --form 2.2 --type both --name INDEX log.csv >/dev/null)
NODE_PATH="$cache/node_modules" node - "$work/log.kml" <<'JS'
const fs = require("fs");
const { DOMParser } = require("@xmldom/xmldom");
const { kml } = require("@tmcw/togeojson");
const doc = new DOMParser().parseFromString(fs.readFileSync(process.argv[2], "utf8"), "text/xml");
const features = kml(doc).features;
const fail = (why) => { console.error("FAIL: " + why + "\n" + JSON.stringify(features, null, 1)); process.exit(1); };
const track = features.find((f) => f.geometry && f.geometry.type === "LineString");
if (!track) fail("no track");
const times = track.properties.coordinateProperties && track.properties.coordinateProperties.times;
const want = ["10:00:00", "10:00:01", "10:00:03", "10:00:04", "10:00:05", "10:00:06"].map((t) => "2024-05-01T" + t + "Z");
if (JSON.stringify(times) !== JSON.stringify(want)) fail("coordTimes " + JSON.stringify(times));
if (track.geometry.coordinates.length !== 6) fail("track positions");
const points = features.filter((f) => f.geometry && f.geometry.type === "Point");
// Both mode: the points of interest (RCR holding B) only.
if (points.length !== 3) fail("points: " + points.length);
const p = points[0].properties;
if (p.name !== "2" || p.HEIGHT !== "147.0 m" || p.timestamp !== "2024-05-01T10:00:01Z") fail("point properties");
const description = typeof p.description === "object" ? p.description.value : p.description;
if (!description.startsWith("INDEX = 2<br/>") || !description.endsWith("HDOP = 1.2")) fail("description: " + description);
console.log("ok");
JS
