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
///     chunk's placemarks as it comes, and its path text too unless
///     path_waits();
///  3. when path_waits(): path_opening(), then every chunk's path text in
///     file order, then every chunk's path coords (a track's positions,
///     which follow all its times);
///  4. closing().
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
  /// Otherwise a path follows the opening as its records come.
  bool path_waits() const { return path_ && !writer_.writes_trips() && (points_ || writer_.writes_track()); }
  /// The path is cut into trips: the run writes each trip once it is over,
  /// between the opening and the closing, through the sections below;
  /// neither of those then holds any of the path.
  bool writes_trips() const { return writer_.writes_trips(); }

  /// Each of these makes its section's text, valid until the next call.
  std::string_view opening();
  /// `first_time` and `last_time`: the first chunk's first_time and the
  /// last chunk's last_time that have one (empty when none has).
  std::string_view path_opening(std::string_view first_time, std::string_view last_time);
  std::string_view closing();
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
};

}  // namespace gridpin
