#!/usr/bin/env bash
# KML 2.2 outputs read back by other programs: GDAL's LIBKML driver reads a
# track with its time span and every position; a KMZ archive passes
# `unzip -t`, opens in GDAL through /vsizip/, and its doc.kml is the .kml the
# same options write, but for the picked icon's reference into the archive.
# Usage: gdal_kmz.sh GRIDPIN_CONVERT GOLDEN_CASES_DIR. Exit 77: skipped.
set -euo pipefail
# With GRIDPIN_CONVERT_WINE the Windows build is read back, through wine.
convert=${GRIDPIN_CONVERT_WINE:-$1} cases=$2
for tool in ogrinfo unzip; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
ogrinfo --formats | grep -q LIBKML || { echo "skipped: GDAL without LIBKML"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$cases/logger.csv" "$work/log.csv"
printf '\x89PNG\r\n\x1a\n not a real image, only bytes to carry\n' > "$work/pin.png"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

"$convert" --form 2.2 --type line log.csv >/dev/null
info=$(ogrinfo -ro -al log.kml)
grep -q "begin (DateTime) = 2024/05/01 10:00:00+00" <<<"$info" || fail "track begin: $info"
grep -q "end (DateTime) = 2024/05/01 10:00:06+00" <<<"$info" || fail "track end: $info"
grep -q "LINESTRING Z (12.413179 51.31177 146.5,12.412898 51.311807 147,12.412265 51.312158 148,12.412 51.3123 149,151.2093 -33.8688 58,-74.006 40.7128 10)" <<<"$info" ||
  fail "track positions: $info"

"$convert" --form 2.2 --type both --icon-file pin.png -o plain.kml log.csv >/dev/null
status=0
"$convert" --form 2.2 --type both --icon-file pin.png --kmz log.csv >/dev/null 2>kmz.err || status=$?
# A build without libzip makes no archives, and says so as a usage error.
if [ "$status" = 2 ] && grep -q "cannot make KMZ archives" kmz.err; then
  echo "ok (this build makes no KMZ archives)"
  exit 0
fi
[ "$status" = 0 ] || fail "--kmz: $(cat kmz.err)"
[ -f log.kmz ] || fail "no log.kmz"
unzip -t log.kmz >/dev/null || fail "unzip -t log.kmz"
[ "$(unzip -Z1 log.kmz)" = "$(printf 'doc.kml\nfiles/pin.png')" ] || fail "entries: $(unzip -Z1 log.kmz)"
unzip -p log.kmz files/pin.png | cmp -s - pin.png || fail "the packed icon differs"
unzip -p log.kmz doc.kml > doc.kml
sed 's|<href>paddle/pin.png</href>|<href>files/pin.png</href>|' plain.kml | cmp -s - doc.kml ||
  fail "doc.kml differs from the .kml beyond the icon reference: $(diff plain.kml doc.kml)"
zipinfo=$(ogrinfo -ro -al -so /vsizip/log.kmz/doc.kml)
grep -q "Feature Count: 4" <<<"$zipinfo" || fail "/vsizip/: $zipinfo"

# The KML 2.0 document packs the same way.
"$convert" --kmz --type both -o old.kmz log.csv >/dev/null
unzip -t old.kmz >/dev/null || fail "unzip -t old.kmz"
"$convert" --type both -o old.kml log.csv >/dev/null
unzip -p old.kmz doc.kml | cmp -s - old.kml || fail "the KML 2.0 doc.kml differs"
echo "ok"
