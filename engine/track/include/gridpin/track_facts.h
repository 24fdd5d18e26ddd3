#pragma once
// The facts of a track: how far, how long and how fast it went, how high
// and how much up and down, gathered record by record in constant memory.

#include <string>
#include <string_view>
#include <vector>

#include "gridpin/state.h"
#include "gridpin/track_point.h"

namespace gridpin {

/// A stretch between two records counts as moving when it, and the speed
/// at its end, reach this many metres a second (1.8 km/h): slower than a
/// stroll, faster than a parked logger's wander.
inline constexpr double moving_speed = 0.5;

/// Climb and descent count a change of elevation once it reaches this many
/// metres from the last level counted, so that a logger's elevation
/// wobbling by a few metres adds nothing.
inline constexpr double climb_step = 5;

struct TrackFacts {
  /// Records of the trip, with a position or not.
  count_t points = 0;
  /// Metres along the path: the geodesics between consecutive records with
  /// a position.
  double distance = 0;
  /// The first and the last record's time in file order (UTC seconds; NaN
  /// without times).
  double first_time = no_value;
  double last_time = no_value;
  /// Seconds and metres of the stretches that count as moving. A stretch
  /// runs from one record with a time and a position to the next, over any
  /// records with a position only between them.
  double moving_time = 0;
  double moving_distance = 0;
  /// The highest speed of any record (its field's, or worked out), m/s.
  double top_speed = no_value;
  /// Metres; NaN without elevations.
  double lowest = no_value;
  double highest = no_value;
  /// Metres up and down, counted in climb_step steps and, at the end, the
  /// rest since the last level counted: climb less descent is the last
  /// elevation less the first.
  double climb = 0;
  double descent = 0;

  /// Seconds from the first time to the last (0 when they run backwards);
  /// NaN without times.
  double duration() const;
  /// Metres a second while moving; NaN with no moving time.
  double average_speed() const;
};

/// Gathers the facts of one trip.
class FactsMeter {
 public:
  /// Adds the trip's next record. `step_metres` is the distance from the
  /// trip's last record with a position (NaN for its first, or when `p` has
  /// none); `speed` the record's speed in m/s, from its field or worked
  /// out (NaN when it has none).
  void add(const TrackPoint& p, double step_metres, double speed);

  /// The facts of the records added so far.
  TrackFacts facts() const;

 private:
  TrackFacts f_;
  double stretch_metres_ = 0;
  double stretch_start_ = no_value;
  double level_ = no_value;
  double last_elevation_ = no_value;
};

/// One fact as a person reads it: "Distance", "12.35 km".
struct FactLine {
  std::string_view label;
  std::string value;
};

/// The facts as lines, in this order, each only when the track has what it
/// needs: Distance (km), Duration and Moving time (h:mm:ss), Average speed
/// and Top speed (km/h), Lowest and Highest elevation, Climb and Descent
/// (whole metres), Points. Numbers in the number text form's digits,
/// whatever the locale.
std::vector<FactLine> fact_lines(const TrackFacts& facts);

}  // namespace gridpin
