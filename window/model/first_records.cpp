/*
 * Reads the start of a CSV file for two previews: a track scaled into a unit square, and the first
 * rows as text. Both go through read_first, which hands records to a callback until the callback,
 * the record bound or the byte bound stops it. The sketch gathers positions, finds their bounds,
 * then scales and thins them; the rows only have the reader's escaping undone. A file that cannot
 * be opened gives an empty result, not an error.
 */
#include "gridpin/first_records.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gridpin/coordinate.h"
#include "gridpin/number.h"
#include "gridpin/record_splitter.h"

namespace gridpin {

namespace {

// Each record of the first of `path` that has the header's number of
// fields, until `visit` says enough or a bound is reached; true when the
// file has more than was read.
bool read_first(TextFileSystem& fso, const std::string& path, const HeaderInfo& header, count_t max_records,
                const std::function<bool(const RecordFields&)>& visit) {
  Opened<TextReader> opened = fso.OpenTextFile(path);
  if (!opened) return false;
  TextReader& file = *opened.file;
  file.set_line_limit(sketch_bytes);
  if (!file.AtEndOfStream()) file.ReadLine();  // the header line
  RecordSplitter records(header.header_item_count, header.separator);
  RecordFields fields;
  std::string chunk;
  count_t seen = 0;
  // The byte bound is tested between chunks, so the last chunk may run past it.
  while (!file.failed() && file.bytes_read() < sketch_bytes && file.ReadChunk(chunk, 64 << 10)) {
    records.reset(chunk);
    count_t count = 0;
    for (RecordSplitter::Line l; (l = records.next(count, fields)) != RecordSplitter::Line::end;) {
      // A record with another number of fields is skipped without counting towards `max_records`.
      if (l != RecordSplitter::Line::record || count != header.header_item_count) continue;
      // The record after the bound is what shows there is more: with a bound of 3, the fourth
      // returns true and is not visited.
      if (++seen > max_records || !visit(fields)) return true;
    }
  }
  return !file.AtEndOfStream();
}

// The letter of a direction column: +1 for `positive`, -1 for `negative`,
// 0 for neither.
int direction(std::string_view field, char positive, char negative) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (field.empty()) return 0;
  // Clearing bit 0x20 makes an ASCII letter a capital, 'n' (0x6E) becoming 'N' (0x4E). Only the
  // first letter counts, so "north" reads as 'N'.
  const char c = static_cast<char>(field.front() & ~0x20);
  return c == positive ? 1 : c == negative ? -1 : 0;
}

// The value as the file wrote it: the reader escapes "&", "<" and ">".
std::string unescaped(std::string_view s) {
  // One pass, never looking again at what it wrote: "&amp;lt;" becomes "&lt;", not "<".
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      const std::string_view rest = s.substr(i);
      if (rest.starts_with("&amp;")) {
        // Four here and one from the loop pass the five characters of "&amp;".
        out += '&', i += 4;
        continue;
      }
      if (rest.starts_with("&lt;")) {
        out += '<', i += 3;
        continue;
      }
      if (rest.starts_with("&gt;")) {
        out += '>', i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The casts of column positions to size_t in sketch_track rely on this check.
bool valid(position_t p, const HeaderInfo& header) { return p >= 0 && p < header.header_item_count; }

}  // namespace

std::string with_thousands(count_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Works from the right, so the places still to come do not shift: 1234567 becomes 1234,567 and
  // then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

std::string TrackSketch::caption() const {
  if (positions == 0) return "no positions";
  const std::string n = with_thousands(positions);
  if (first_only) return "the first " + n + " positions";
  return n + (positions == 1 ? " position" : " positions");
}

TrackSketch sketch_track(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings,
                         const Selections& selections, bool as_written) {
  TrackSketch sketch;
  if (!valid(selections.LAT_COL, header) || !valid(selections.LON_COL, header)) return sketch;
  const auto lat_col = static_cast<std::size_t>(selections.LAT_COL);
  const auto lon_col = static_cast<std::size_t>(selections.LON_COL);
  const bool comma = header.separator != ',';
  const bool dirs = header.csv_has_dir;
  const bool lat_dir = dirs && valid(header.pos_lat_dir, header), lon_dir = dirs && valid(header.pos_lon_dir, header);
  const bool hdop = as_written && header.csv_has_hdop && valid(header.pos_hdop, header);
  std::vector<std::pair<double, double>> positions;  // longitude, latitude
  sketch.first_only = read_first(fso, selections.Text1, header, sketch_records, [&](const RecordFields& f) {
    if (hdop) {
      const auto v = parse_number(f[static_cast<std::size_t>(header.pos_hdop)], comma);
      // Over the limit, the record is left out and reading goes on; a value that is not a number
      // leaves the record in.
      if (v && *v > settings.hdop_max) return true;
    }
    const Coordinate lat = read_coordinate(f[lat_col], Axis::latitude, comma);
    const Coordinate lon = read_coordinate(f[lon_col], Axis::longitude, comma);
    if (!lat.ok || !lon.ok) return true;
    double y = lat.value, x = lon.value;
    const int ns = lat_dir ? direction(f[static_cast<std::size_t>(header.pos_lat_dir)], 'N', 'S') : 0;
    const int ew = lon_dir ? direction(f[static_cast<std::size_t>(header.pos_lon_dir)], 'E', 'W') : 0;
    // The letter decides the sign whatever the number's own: with 'S', both 33.5 and -33.5 give
    // -33.5.
    if (ns != 0) y = ns * std::abs(y);
    if (ew != 0) x = ew * std::abs(x);
    positions.emplace_back(x, y);
    return true;
  });
  sketch.positions = static_cast<count_t>(positions.size());
  if (positions.empty()) return sketch;
  sketch.west = sketch.east = positions.front().first;
  sketch.south = sketch.north = positions.front().second;
  for (const auto& [x, y] : positions) {
    sketch.west = std::min(sketch.west, x), sketch.east = std::max(sketch.east, x);
    sketch.south = std::min(sketch.south, y), sketch.north = std::max(sketch.north, y);
  }
  // A degree of longitude is narrower away from the equator: the drawing
  // keeps the track's shape as a map of that latitude would.
  const double squeeze = std::max(0.01, std::cos((sketch.south + sketch.north) / 2 * 3.14159265358979 / 180));
  // Around latitude 60 `squeeze` is about 0.5, so a track 2 degrees wide and 1 high measures about
  // 1 by 1.
  const double width = (sketch.east - sketch.west) * squeeze, height = sketch.north - sketch.south;
  // The longer side divides both axes, which keeps the shape and puts the points between 0 and 1.
  const double side = std::max(width, height);
  // Rounded up, so that the loop takes at most `sketch_points`; at least 1, as there are positions
  // here.
  const std::size_t step = (positions.size() + sketch_points - 1) / sketch_points;
  for (std::size_t i = 0; i < positions.size(); i += step) {
    const auto& [x, y] = positions[i];
    TrackSketch::Point p;
    // A single place, or all on one line, sits in the middle.
    p.x = side > 0 ? 0.5 + ((x - sketch.west) * squeeze - width / 2) / side : 0.5;
    // Grows northwards: the southern edge has the smallest value.
    p.y = side > 0 ? 0.5 + ((y - sketch.south) - height / 2) / side : 0.5;
    sketch.points.push_back(p);
  }
  // The end is drawn where it is, however the thinning fell.
  if ((positions.size() - 1) % step != 0) {
    // With 8 positions and a step of 3 the loop takes 0, 3 and 6, and 7 is added here. The sketch
    // can so hold one point more than `sketch_points`.
    const auto& [x, y] = positions.back();
    sketch.points.push_back({side > 0 ? 0.5 + ((x - sketch.west) * squeeze - width / 2) / side : 0.5,
                             side > 0 ? 0.5 + ((y - sketch.south) - height / 2) / side : 0.5});
  }
  return sketch;
}

std::vector<std::vector<std::string>> first_rows(TextFileSystem& fso, const std::string& path, const HeaderInfo& header,
                                                 std::size_t rows) {
  std::vector<std::vector<std::string>> out;
  // Saves opening the file; a record bound of 0 would give no rows either.
  if (rows == 0) return out;
  read_first(fso, path, header, static_cast<count_t>(rows), [&](const RecordFields& f) {
    std::vector<std::string> row;
    row.reserve(f.size());
    for (std::size_t j = 0; j < f.size(); ++j) row.push_back(unescaped(f[j]));
    out.push_back(std::move(row));
    // Stops with the last row wanted, without looking for a record after it.
    return out.size() < rows;
  });
  return out;
}

}  // namespace gridpin
