#pragma once
// Speeds: read from a log's speed field, in whatever unit its header or its
// values name, or worked out from the positions and times when the log has
// no such field. Every speed here is in metres per second.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/geodesy.h"
#include "gridpin/state.h"
#include "gridpin/track_point.h"

namespace gridpin {

enum class SpeedUnit { kmh, mph, mps, knots };

/// The log's speed field and the unit its values are in when they name none.
struct SpeedColumn {
  position_t position = no_position;
  SpeedUnit unit = SpeedUnit::kmh;
};

/// Finds the speed field: the first whose name, without the spaces around
/// it and in ASCII upper case, is SPEED, SPD, VELOCITY, GROUND SPEED or
/// SOG, with or without a unit after it, plain or in brackets ("SPEED",
/// "Speed (km/h)", "SPEED_KMH", "speed [m/s]", "SOG KN"). Units: KM/H, KMH,
/// KPH; MPH; M/S, MPS; KN, KT, KTS, KNOT, KNOTS. A name without a unit
/// reads km/h, as GPS loggers write it, except SOG, which marine logs give
/// in knots. No such field: position no_position.
SpeedColumn find_speed_column(const std::vector<std::string>& header);

/// The unit a name ("km/h", "KNOTS", "m/s") stands for, in either letter
/// case; false when it names none.
bool read_speed_unit(std::string_view text, SpeedUnit& unit);

/// Reads a speed field: a number of at least 0, then optionally a unit of
/// its own ("0.865 km/h", "12 mph", "3.2", "4,5 kn" with `decimal_comma`),
/// which wins over `unit`, the column's. Metres per second; NaN when the
/// text is no speed.
double read_speed(std::string_view text, SpeedUnit unit, bool decimal_comma);

/// A speed of `value` in `unit`, in metres per second.
double metres_per_second(double value, SpeedUnit unit);

/// How far back a speed worked out from positions looks: over a few
/// seconds a logger's wander of a few metres reads as a walk.
inline constexpr double speed_window_seconds = 10;

/// The speed at each record of a trip from where it was and when: the
/// geodesic distance from the latest earlier record at least
/// speed_window_seconds before it, over the time between them. Until the
/// trip has run that long, from its first record with a time and position.
/// At more than one record a tenth of a second the window is shorter (it
/// keeps the last 128 records).
class DerivedSpeed {
 public:
  /// The speed at `p`, whose ground point is `at`, in file order; NaN for
  /// a record without a time or a position, for the trip's first and where
  /// no time has passed. A time earlier than the record before starts the
  /// window afresh.
  double next(const TrackPoint& p, const GroundPoint& at);

  /// The next record starts a trip.
  void restart() { count_ = 0; }

 private:
  struct Fix {
    double time;
    GroundPoint at;
  };
  static constexpr std::size_t capacity = 128;
  std::array<Fix, capacity> ring_{};
  std::size_t first_ = 0, count_ = 0;
};

}  // namespace gridpin
