#pragma once
// A look at a file before and after it is converted: a drawing of the
// positions of its first records, so that a wrong latitude or longitude
// column shows at once (as a line or a blob rather than a track), and the
// values of its first records under each field name.

#include <cstddef>
#include <string>
#include <vector>

#include "gridpin/file_system.h"
#include "gridpin/state.h"

namespace gridpin {

/// The records a look reads at most, and the bytes: a bound on the time it
/// takes, whatever the file.
inline constexpr count_t sketch_records = 20000;
inline constexpr std::size_t sketch_bytes = 8 << 20;
/// The points a drawing keeps at most: more would draw no better.
inline constexpr std::size_t sketch_points = 4000;

struct TrackSketch {
  /// A position in the drawing: 0 to 1 across, west to east, and up, south
  /// to north, in a square around the track with its shape kept (a degree
  /// of longitude as wide as it is at the track's middle latitude).
  struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  /// In file order: the first is the start, the last the end.
  std::vector<Point> points;
  /// The records with a position that the drawing stands for.
  count_t positions = 0;
  /// The file had more records than were read.
  bool first_only = false;
  /// The span of the positions, in degrees.
  double south = 0, north = 0, west = 0, east = 0;

  bool empty() const { return points.empty(); }
  /// What the drawing shows: "1,206 positions", "the first 20,000
  /// positions", "no positions".
  std::string caption() const;
};

/// Draws the positions of the first records of `selections.Text1` (at most
/// sketch_records, sketch_bytes), read as a run reads them: the latitude
/// and longitude columns of `selections`, the header's direction letters,
/// and, with `as_written`, only the records the precision filter lets
/// through, as the run wrote them. Records whose position is no number
/// are left out. An unreadable file draws nothing.
TrackSketch sketch_track(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings,
                         const Selections& selections, bool as_written);

/// The values of the first `rows` records with the header's number of
/// fields, as the file has them.
std::vector<std::vector<std::string>> first_rows(TextFileSystem& fso, const std::string& path, const HeaderInfo& header,
                                                 std::size_t rows);

/// A count with its thousands apart: "1,509,912".
std::string with_thousands(count_t n);

}  // namespace gridpin
