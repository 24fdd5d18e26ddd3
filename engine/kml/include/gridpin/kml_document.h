#pragma once
// One KML document's sections, in the order they stand in the file: the
// opening, the records' text as the run makes it, the path when it had to
// wait for the last placemark, and the closing.

#include <string_view>

#include "gridpin/kml_writer.h"
#include "gridpin/state.h"

namespace gridpin {

/// Says what goes where in one document and makes the text of the
/// sections that are not the records'. A run writes, in this order:
///  1. opening();
///  2. the records' chunks (KmlWriter, copies of record_writer()): each
///     chunk's placemarks as it comes; unless path_waits(), the path's
///     opening (path_opening()) before the first of its text, then its
///     text as it comes;
///  3. when path_waits(): path_opening(), then, for a track, every chunk's
///     path text in file order followed by every chunk's path coords (a
///     track's positions, which follow all its times); for a LineString
///     every chunk's path text, or, where a track was due but not every
///     record has a time, its coords as tuples (coords_as_tuples);
///  4. closing().
/// A path cut into trips (writes_trips()) has no path opening: each trip
/// is written as soon as it is over, among the chunks of step 2, as
/// trip_opening() and its placemarks (both mode), its runs (run_opening(),
/// their tuples, run_closing()), and trip_closing().
/// A path's text may hold elevation_mark where a vertex waits for the
/// elevation the path carries: fill_elevations puts it in.
/// Holds references to the header analysis, the settings and the
/// selections, which must outlive it.
class KmlDocument {
 public:
  KmlDocument(const HeaderInfo& header, const Settings& settings, const Selections& selections);
  KmlDocument(const KmlDocument&) = delete;
  KmlDocument& operator=(const KmlDocument&) = delete;

  /// The writer of the records, which each thread of a run copies.
  const KmlWriter& record_writer() const { return writer_; }
  /// The path's text waits until the last placemark is written: in both
  /// mode, and for a track, whose opening needs the last time of the file.
  /// Otherwise a path follows its opening as its records come.
  bool path_waits() const { return path_ && !writer_.writes_trips() && (points_ || writer_.writes_track()); }
  /// The path is cut into trips: the run writes each trip once it is over,
  /// between the opening and the closing, through the trip and run
  /// sections below; there is no path opening, and the closing holds none
  /// of the path.
  bool writes_trips() const { return writer_.writes_trips(); }

  /// What the path's opening says of the path.
  struct PathFacts {
    /// The first chunk's first_time and the last chunk's last_time that
    /// have one (empty when none has).
    std::string_view first_time, last_time;
    /// Every record on the path has a time: a track can be written.
    bool all_timed = true;
    /// Some vertex has an elevation of its own (where there is an
    /// elevation column); else the path lies on the ground.
    bool elevations = true;
  };

  /// Each of these makes its section's text, valid until the next call.
  std::string_view opening();
  std::string_view path_opening(const PathFacts& facts);
  std::string_view closing();
  /// After path_opening: the path is a track.
  bool path_is_track() const { return track_; }

  /// Appends `text` to `out` with `elevation` in the place of each
  /// elevation_mark; an empty `elevation` takes the mark and the separator
  /// before it away, so the vertex has no elevation at all.
  static void fill_elevations(std::string_view text, std::string_view elevation, std::string& out);
  /// Appends the <gx:coord> lines of `coords` to `out` as the tuple lines
  /// of a LineString.
  static void coords_as_tuples(std::string_view coords, std::string& out) {
    Kml22Writer::coords_as_tuples(coords, out);
  }
  /// A trip's folder (both mode: its points, then its path), and its end.
  std::string_view trip_opening(std::string_view name, std::string_view description);
  std::string_view trip_closing();
  /// One run of a trip's path up to its tuples, and its end.
  std::string_view run_opening(const RunLook& look);
  std::string_view run_closing();

 private:
  KmlWriter writer_;
  KmlChunk text_;
  bool points_, path_;
  bool track_ = false;
};

}  // namespace gridpin
