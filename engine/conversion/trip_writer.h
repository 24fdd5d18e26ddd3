#pragma once
// A path cut into trips, as the run writes it. The records come in file
// order, after the join has settled them; each trip's path vertices (and,
// in both mode, its placemarks) wait, in memory up to a block and then in
// a scratch file, until the trip is over and its facts are known. Then the
// trip is written: in both mode a folder named by it with its placemarks,
// then its path as runs of one colour each, its name and facts in their
// descriptions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gridpin/file_system.h"
#include "gridpin/kml_document.h"
#include "gridpin/state.h"
#include "gridpin/text_writer.h"
#include "gridpin/trip_passes.h"

namespace gridpin {

class TripWriter {
 public:
  /// `output_path` names where scratch files go; `report` gets the trips'
  /// count and facts. All must outlive the writer.
  TripWriter(TextFileSystem& fso, std::string output_path, KmlDocument& document, const Selections& sel,
             RunReport& report);

  /// Both mode: placemarks of the trip the next record belongs to.
  bool add_points(std::string_view text);
  /// The path's next record, its ground point (made by the worker that
  /// read it) and its tuple line. A record that starts a trip ends the one
  /// before, which is written to `out` first. `marked`: the record has no
  /// elevation of its own, and its tuple holds elevation_mark in its
  /// place, for the elevation before it on the path; a trip's vertices
  /// before the path's first elevation take the trip's first, and a trip
  /// without any lies on the ground.
  bool add(const TrackPoint& p, const GroundPoint& at, std::string_view tuple, bool marked, TextWriter& out);
  /// After the last record: the last trip.
  bool finish(TextWriter& out);
  /// Why the last call returned false, when it was not `out`'s fault.
  const FileFailure& failure() const { return failure_; }

 private:
  struct Aside {
    std::string text;
    std::unique_ptr<ScratchFile> file;
  };
  bool put(Aside& aside, std::string_view bytes);
  bool copy_out(Aside& aside, TextWriter& out);
  bool write_trip(const TrackFacts& facts, double first_value, count_t number, TextWriter& out);
  bool draw(TripDrawer& drawer, const std::string& name, const std::string& description, std::string_view begin,
            std::string_view end, TextWriter& out);
  std::string describe(const TrackFacts& facts, const TripDrawer& drawer) const;

  TextFileSystem& fso_;
  std::string output_path_;
  KmlDocument& document_;
  const Selections& sel_;
  const bool points_;
  RunReport& report_;
  TripTracker tracker_;
  Aside points_aside_;
  Aside vertices_;
  FileFailure failure_;
  std::string previous_;
  // Elevations (where the file has an elevation column): the last on the
  // path so far; the trip's first, for its vertices that wait for one
  // (`waiting_`); whether any vertex of the trip has one.
  const bool elevations_;
  std::string carried_, trip_first_;
  bool waiting_ = false, trip_elevated_ = false;
  std::string filled_;
};

}  // namespace gridpin
