#pragma once
// Times as the track calculations count them: seconds since the epoch in
// UTC, and the calendar day and clock time they fall on in the user's time
// zone (for splitting at a change of date and for naming a trip).

#include <cstdint>
#include <string>

#include "gridpin/time_stamp.h"

namespace gridpin {

/// `t` as seconds since 1970-01-01T00:00:00Z, its fraction included. A time
/// without an offset of its own is taken to be `zone_minutes` east of UTC.
double utc_seconds(const CivilTime& t, int zone_minutes);

/// The day, counted from 1970-01-01, that the UTC time `seconds` falls on
/// where the clock is `zone_minutes` east of UTC.
std::int64_t local_day(double seconds, int zone_minutes);

/// Appends the local date ("2024-05-01 ", with `with_date`) and clock time
/// to the minute ("10:00") of the UTC time `seconds` in the zone
/// `zone_minutes` east of UTC. Seconds are cut, not rounded, as a clock
/// shows them.
void append_local_minute(std::string& out, double seconds, int zone_minutes, bool with_date);

/// Appends the UTC time `seconds` to the second, as KML writes a time:
/// "2024-05-01T10:00:00Z" (a fraction is cut).
void append_utc_second(std::string& out, double seconds);

}  // namespace gridpin
