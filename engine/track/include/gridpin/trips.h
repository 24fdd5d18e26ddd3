#pragma once
// Trips: where a log of days is cut into the walks and drives it holds.
// A new trip starts where two consecutive records lie further apart in
// time, or in distance, than the user allows, or where the date changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gridpin/state.h"
#include "gridpin/track_point.h"

namespace gridpin {

/// When a new trip starts. Each rule is off at its zero; any rule that
/// holds starts one.
struct SplitRule {
  /// Seconds: a record further than this in time from the last record
  /// with a time starts a trip.
  double gap_seconds = 0;
  /// A record whose date, in the zone `zone_minutes` east of UTC, differs
  /// from the last record with a time starts a trip.
  bool by_day = false;
  int zone_minutes = 0;
  /// Metres: a record further than this from the last record with a
  /// position starts a trip.
  double gap_metres = 0;

  bool any() const { return gap_seconds > 0 || by_day || gap_metres > 0; }
};

/// Decides, record by record in file order, where trips start. A record
/// without a time is never cut off by the time rules and leaves the time
/// they compare with as it was; one without a position likewise for the
/// distance rule.
class TripSplitter {
 public:
  explicit TripSplitter(const SplitRule& rule) : rule_(rule) {}

  /// Whether `p` starts a trip (the first record always does).
  /// `step_metres` is the distance from the last record with a position to
  /// `p` (NaN when either has none), as the caller measures it anyway for
  /// the facts of the track.
  bool starts_trip(const TrackPoint& p, double step_metres);

  /// Trips begun so far.
  count_t trips() const { return trips_; }

 private:
  SplitRule rule_;
  count_t trips_ = 0;
  double last_time_ = no_value;
  std::int64_t last_day_ = 0;
};

/// Reads a length of time: one or more parts of a number and a unit, "s",
/// "m" or "min", "h", "d" ("30m", "2h", "1h30m", "90s", "1.5h"; spaces
/// around and between the parts, either letter case). The seconds, when
/// that is more than 0; a bare number, whose unit is anyone's guess, is no
/// length.
std::optional<double> parse_duration(std::string_view text);

/// Reads a distance: a number with an optional unit, "m" (the default),
/// "km", "mi", "ft" or "nmi" ("1km", "500", "0.5 mi"). The metres, when
/// that is more than 0.
std::optional<double> parse_distance(std::string_view text);

/// A trip's name: its first and last time to the minute in the zone
/// `zone_minutes` east of UTC ("2024-05-01 10:00–12:41", the end's date
/// too when it differs: "2024-05-01 23:10–2024-05-02 01:05"; one time:
/// "2024-05-01 10:00"), or "Trip N" for a trip without times, N its number
/// from 1.
std::string trip_name(double first_time, double last_time, int zone_minutes, count_t number);

}  // namespace gridpin
