#pragma once
// A trip's two passes, as a writer makes them. The first takes the records
// as they come: where trips start, each record's speed and the value it is
// coloured by, and the facts of its trip. The second, once a trip is over
// and its facts known, goes through the trip's vertices again (put aside
// meanwhile) and says where its runs of one colour start and which
// vertices the simplification keeps.

#include <optional>

#include "gridpin/colour_scale.h"
#include "gridpin/geodesy.h"
#include "gridpin/simplifier.h"
#include "gridpin/speed.h"
#include "gridpin/track_facts.h"
#include "gridpin/trips.h"

namespace gridpin {

/// The first pass over the records of a path, in file order.
class TripTracker {
 public:
  /// `colour_by`: which value colour_value() gives.
  TripTracker(const SplitRule& rule, ColourBy colour_by) : splitter_(rule), colour_by_(colour_by) {}

  /// Takes the next record. True when it starts a trip, trip() from then
  /// on: ended() then holds the facts of the trip before (when there was
  /// one), which are final.
  bool add(const TrackPoint& p) { return add(p, p.positioned ? ground_point(p.lat, p.lon) : GroundPoint{}); }
  /// The same with the record's ground point made already (on another
  /// thread, say).
  bool add(const TrackPoint& p, const GroundPoint& at);

  /// The number of the trip of the last record added, from 1.
  count_t trip() const { return splitter_.trips(); }
  /// The facts of the trip before, once add() has started a new one, and
  /// the colour value its path started in.
  const TrackFacts& ended() const { return ended_; }
  double ended_first_colour_value() const { return ended_first_value_; }
  /// The facts of the trip of the last record added, so far.
  TrackFacts facts() const { return meter_.facts(); }
  /// The last record's speed in m/s: its field's, or worked out.
  double speed() const { return speed_; }
  /// The last record's value for its colour: its speed, its elevation, or
  /// NaN (colouring by trip or not at all).
  double colour_value() const;
  /// The colour value of the trip's first record after its first that
  /// has one, which the trip's path starts in; NaN while none has.
  double first_colour_value() const { return first_value_; }

 private:
  TripSplitter splitter_;
  ColourBy colour_by_;
  FactsMeter meter_;
  DerivedSpeed derived_;
  TrackFacts ended_;
  GroundPoint last_;
  bool placed_ = false;
  double speed_ = no_value;
  double elevation_ = no_value;
  double first_value_ = no_value;
  double ended_first_value_ = no_value;
  count_t in_trip_ = 0;
};

/// What the second pass does at one vertex of a trip's path.
struct DrawStep {
  /// The trip's first vertex: open the first run, in colour, and write it.
  bool first = false;
  /// Write the vertex before this one into the open run: the
  /// simplification keeps it, or it is the last of its run.
  bool write_previous = false;
  /// Then close the open run and open one in colour, which starts with the
  /// vertex before this one: write it again.
  bool new_run = false;
  /// The run's colour: a step of the scale, or of the trips' palette, or
  /// -1 for the path's own colour.
  int colour = -1;
};

/// The second pass over one trip's vertices. A caller keeps the vertex
/// before the one it offers; when the trip's last vertex is offered, it
/// writes that one too (when there were two or more) and closes the run.
/// A stretch is drawn in the colour of the vertex it ends at, kept a
/// little past the edges of its range (ColourScale::step_near); a vertex
/// without a value keeps the colour going.
class TripDrawer {
 public:
  /// `facts` and `first_colour_value` from the first pass; `tolerance` in
  /// metres, 0 for no simplification.
  TripDrawer(ColourBy colour_by, const TrackFacts& facts, count_t trip, double first_colour_value, double tolerance);

  /// The next vertex, with its colour value from the first pass; a
  /// position that could not be read is NaN (that vertex stays, and so do
  /// the vertices on either side of it).
  DrawStep next(double lat, double lon, double colour_value);

  ColourBy colour_by() const { return colour_by_; }
  /// The scale of a path coloured by speed or elevation.
  const ColourScale& scale() const { return scale_; }

 private:
  ColourBy colour_by_;
  ColourScale scale_;
  RunCutter cutter_;
  std::optional<Simplifier> simplifier_;
  int trip_colour_;
  count_t vertices_ = 0;
  double last_lat_ = 0, last_lon_ = 0;
  bool last_placed_ = false;
  bool previous_written_ = false;
  // The simplification has a kept vertex to measure from; the vertex
  // before must be written whatever it says.
  bool stretch_ = false;
  bool must_ = false;
};

}  // namespace gridpin
