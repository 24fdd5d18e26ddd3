#pragma once
// One record as the track calculations see it: where it is, and what else
// it says of that moment. A value the record does not give is NaN, so a
// point stays a few plain doubles, copied and compared without a branch on
// each member.

#include <cmath>
#include <limits>

namespace gridpin {

/// What a TrackPoint holds for a value its record does not give.
inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

inline bool has_value(double v) { return !std::isnan(v); }

struct TrackPoint {
  /// Signed decimal degrees (south and west negative). Meaningless when
  /// `positioned` is false: the record's position could not be read.
  double lat = 0;
  double lon = 0;
  bool positioned = true;
  /// Metres above the ellipsoid or sea level, as the file has it.
  double elevation = no_value;
  /// Seconds since 1970-01-01T00:00:00Z.
  double time = no_value;
  /// Metres per second, from the record's own speed field.
  double speed = no_value;
};

}  // namespace gridpin
