// Trips: where a log is cut, how its times are counted, what a trip is
// called, and the lengths of time and distance the user types.

#include "gridpin/trips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gridpin/geodesy.h"
#include "gridpin/track_time.h"
#include "track_logs.h"

using namespace gridpin;

namespace {

// 2024-05-01T10:00:00Z.
constexpr double may_first = 1714557600;

TEST(TrackTime, UtcSeconds) {
  struct Case {
    const char* name;
    const char* date;
    const char* time;
    // Minutes east of UTC, taken off the written time: 12:00 at 120 is 10:00Z. A time with its own
    // offset ignores it, so 10:00+01:00 is 09:00Z whatever the setting.
    int zone;
    double seconds;
  };
  const Case cases[] = {
      {"a morning in May", "2024-05-01", "10:00:00", 0, may_first},
      {"its fraction kept", "2024-05-01", "10:00:00.25", 0, may_first + 0.25},
      {"the zone setting moves it", "2024-05-01", "12:00:00", 120, may_first},
      {"an offset of its own wins", "2024-05-01", "10:00:00+01:00", 120, may_first - 3600},
      {"a leap day", "2000-02-29", "00:00:00", 0, 951782400},
      {"before the epoch", "1969-12-31", "23:59:59", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh value for each case, filled in two steps by the date and then the time. An offset
    // read in one case would otherwise still be there in the next.
    CivilTime t;
    ASSERT_TRUE(read_date(c.date, DateOrder::year_first, t));
    ASSERT_TRUE(read_time_of_day(c.time, t));
    EXPECT_DOUBLE_EQ(utc_seconds(t, c.zone), c.seconds);
  }
}

TEST(TrackTime, LocalDay) {
  struct Case {
    const char* name;
    double seconds;
    int zone;
    // Whole days since 1970-01-01 on the user's calendar. They round down, not towards zero: one
    // second before the epoch is day -1, not 0.
    std::int64_t day;
  };
  const Case cases[] = {
      {"in UTC", may_first, 0, 19844},
      {"late evening UTC is the next day two hours east", may_first + 13 * 3600, 120, 19845},
      {"and still the day five hours west", may_first + 13 * 3600, -300, 19844},
      {"early morning UTC is the day before five hours west", may_first - 8 * 3600, -300, 19843},
      {"before the epoch", -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(local_day(c.seconds, c.zone), c.day);
  }
}

// Runs the splitter over `points` as a writer would, measuring each step
// from the last point with a position, and gives the indexes where trips
// start.
std::vector<std::size_t> trip_starts(const SplitRule& rule, const std::vector<TrackPoint>& points) {
  TripSplitter splitter(rule);
  std::vector<std::size_t> starts;
  const TrackPoint* last = nullptr;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TrackPoint& p = points[i];
    // Without two positions there is no distance to give, and no_value says so; a 0 would claim
    // that the logger had stood still.
    const double step = p.positioned && last ? geodesic_distance(last->lat, last->lon, p.lat, p.lon) : no_value;
    // Asked before `last` moves on. The record itself has to be judged, timed or not, placed or
    // not, so no record is skipped here.
    if (splitter.starts_trip(p, step)) starts.push_back(i);
    // Points into the caller's vector, which does not change during the loop, so the address stays
    // good.
    if (p.positioned) last = &p;
  }
  // The splitter's own count includes the first trip, which the first record opens by returning
  // true.
  EXPECT_EQ(splitter.trips(), static_cast<count_t>(starts.size()));
  return starts;
}

// The defaults keep a point in one place, so cases about time vary nothing else. `positioned`
// stays as TrackPoint sets it.
TrackPoint at(double time, double lat = 51.3, double lon = 12.4) {
  TrackPoint p;
  p.lat = lat;
  p.lon = lon;
  p.time = time;
  return p;
}

// The coordinates remain ordinary numbers; the flag alone must keep the point out of the
// distances.
TrackPoint nowhere(double time) {
  TrackPoint p = at(time);
  p.positioned = false;
  return p;
}

TEST(TripSplitter, WhereTripsStart) {
  SplitRule gap;
  gap.gap_seconds = 1800;
  SplitRule day;
  day.by_day = true;
  // A copy of the UTC rule with only the zone changed, so the same three times can be cut
  // differently. An hour after `evening` is 22:30Z, still 1 May in UTC but 00:30 on 2 May at 120
  // minutes east.
  SplitRule day_east = day;
  day_east.zone_minutes = 120;
  SplitRule far;
  far.gap_metres = 1000;
  SplitRule either = gap;
  either.gap_metres = 1000;
  const double evening = may_first + 11.5 * 3600;  // 21:30Z
  struct Case {
    const char* name;
    SplitRule rule;
    std::vector<TrackPoint> points;
    std::vector<std::size_t> starts;
  };
  // Limits are passed only when exceeded: 120 to 1921 is 1801 s and cuts, 0 to 1800 does not.
  // Untimed records are stepped over, so 0, none, 4000 counts as a gap of 4000 s. Among the
  // distances, 89.996 north on opposite meridians is 0.008 degrees over the pole, roughly 890 m
  // and under the 1000 m limit, though the longitudes differ by 180.
  const Case cases[] = {
      {"no rule: one trip", SplitRule{}, {at(0), at(9000), at(90000, 0, 0)}, {0}},
      {"a gap over the limit", gap, {at(0), at(60), at(120), at(1921)}, {0, 3}},
      {"a gap of just the limit", gap, {at(0), at(1800)}, {0}},
      {"a record without a time never starts one", gap, {at(0), at(no_value), at(4000)}, {0, 2}},
      {"nor breaks a short gap", gap, {at(0), at(no_value), at(no_value), at(100)}, {0}},
      {"a first record without a time is the first trip's", gap, {at(no_value), at(0), at(100)}, {0}},
      {"a clock that jumps back", gap, {at(5000), at(1000)}, {0, 1}},
      {"a change of date in UTC", day, {at(may_first), at(evening), at(may_first + 14.5 * 3600)}, {0, 2}},
      {"the date where the user lives", day_east, {at(may_first), at(evening), at(evening + 3600)}, {0, 2}},
      {"which UTC does not see", day, {at(may_first), at(evening), at(evening + 3600)}, {0}},
      {"a day rule and a record without a time", day, {at(evening), at(no_value), at(evening + 10 * 3600)}, {0, 2}},
      {"a distance over the limit", far, {at(0), at(1, 51.3, 12.4001), at(2, 51.32, 12.4001)}, {0, 2}},
      {"across the antimeridian is near", far, {at(0, 10, 179.9995), at(1, 10, -179.9995)}, {0}},
      {"and far when it is", far, {at(0, 10, 179.9995), at(1, 10, -179.98)}, {0, 1}},
      {"over the pole is near", far, {at(0, 89.996, 0), at(1, 89.996, 180)}, {0}},
      {"a record without a position: the next is measured from the last with one",
       far,
       {at(0), nowhere(1), at(2, 51.3, 12.4001), at(3, 51.31, 12.4001)},
       {0, 3}},
      {"either rule", either, {at(0), at(4000), at(4001, 52, 12.4)}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trip_starts(c.rule, c.points), c.starts);
  }
}

// A logger's two days: a morning walk, switched off for the drive to the
// hills, an afternoon hike with a lunch stop, the night off, and a
// morning's sail across the antimeridian the next day.
struct TwoDays {
  std::vector<TrackPoint> points;
  std::size_t hike, sail;  // where they start
};

// Starts just west of 180 degrees so that the sail, some 21 km east, crosses it. The lunch stop of
// 1200 s stays below the 1800 s gap used in the test.
TwoDays two_days() {
  test::TrackMaker m(-16.5, 179.75, may_first - 2 * 3600, 10);
  m.go(90, 1.4, 1800, 1, 0, 3);  // 08:00 a walk of half an hour
  m.off(3 * 3600, 45, 25000);  // driven 25 km, logger off
  // The point logged after the pause is the last one so far and the first of the new trip, so the
  // index must be taken before `go` adds more.
  const std::size_t hike = m.points.size() - 1;
  m.go(30, 1.1, 3600, 5, 0.2, 4).stay(1200, 2).go(200, 1.0, 3000, 5, -0.3, 4);
  m.off(15 * 3600, 90, 200);  // the night
  const std::size_t sail = m.points.size() - 1;
  m.go(95, 3.0, 7200, 10);  // a morning's sail east, over 180
  return {m.points, hike, sail};
}

TEST(TripSplitter, ALoggersTwoDays) {
  const TwoDays log = two_days();
  // Checked first, because the distance rule below would prove nothing about the antimeridian if
  // the track never reached it.
  ASSERT_LT(log.points.back().lon, 0) << "the sail crosses the antimeridian";
  SplitRule gap;
  gap.gap_seconds = 1800;
  EXPECT_EQ(trip_starts(gap, log.points), (std::vector<std::size_t>{0, log.hike, log.sail}));
  SplitRule day;
  day.by_day = true;
  day.zone_minutes = 120;
  // The drive falls within one local date, so walk and hike stay together; only the night changes
  // the day.
  EXPECT_EQ(trip_starts(day, log.points), (std::vector<std::size_t>{0, log.sail}));
  SplitRule far;
  far.gap_metres = 1000;  // the drive, but not the night's 200 m nor the antimeridian
  EXPECT_EQ(trip_starts(far, log.points), (std::vector<std::size_t>{0, log.hike}));
}

TEST(TripLengths, Durations) {
  struct Case {
    const char* text;
    double seconds;  // 0: refused
  };
  // Parts add up, 1h30m being 3600 + 1800, but each number needs a unit: "30" and "1h30" are
  // refused whole rather than read in part.
  const Case cases[] = {
      {"30m", 1800},   {"2h", 7200},   {"1h30m", 5400},  {"90s", 90}, {"1.5h", 5400}, {" 2 h ", 7200}, {"1d", 86400},
      {"45min", 2700}, {"10 sec", 10}, {"1H 30M", 5400}, {"30", 0},   {"", 0},        {"-5m", 0},      {"0m", 0},
      {"5x", 0},       {"m", 0},       {"1h30", 0},      {"1,5h", 0}, {"5m!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = parse_duration(c.text);
    EXPECT_EQ(v.value_or(0), c.seconds);
  }
}

TEST(TripLengths, Distances) {
  struct Case {
    const char* text;
    double metres;  // 0: refused
  };
  // Unlike a duration, a bare number is accepted, as metres, and only one number with one unit may
  // be given: "1km 2m" is refused.
  const Case cases[] = {
      {"1km", 1000}, {"500", 500},       {"500m", 500}, {"0.5 mi", 804.672}, {"100ft", 30.48}, {"1nmi", 1852},
      {"2KM", 2000}, {" 2.5 km ", 2500}, {"", 0},       {"km", 0},           {"0", 0},         {"-1km", 0},
      {"1 kmx", 0},  {"1km 2m", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = parse_distance(c.text);
    // Compared with a tolerance of a few rounding steps, since feet and miles are converted by
    // factors that binary fractions cannot hold exactly.
    EXPECT_DOUBLE_EQ(v.value_or(0), c.metres);
  }
}

TEST(TripNames, ByStartAndEnd) {
  struct Case {
    const char* name;
    double first, last;
    int zone;
    count_t number;
    const char* expected;
  };
  const double ten = may_first;
  // Seconds are cut off, not rounded: 12:41:59 shows as 12:41, and two times within one minute
  // show once. The end repeats the date only when its local day differs. The number appears only
  // when there are no times. The literals are split after \x93 because a hex escape would take the
  // digits that follow as its own.
  const Case cases[] = {
      {"within a day", ten + 30, ten + 2 * 3600 + 41 * 60 + 59, 0, 1,
       "2024-05-01 10:00\xE2\x80\x93"
       "12:41"},
      {"in the user's zone", ten, ten + 2 * 3600 + 41 * 60, 120, 1,
       "2024-05-01 12:00\xE2\x80\x93"
       "14:41"},
      {"over midnight", ten + 13 * 3600 + 600, ten + 15 * 3600 + 300, 0, 1,
       "2024-05-01 23:10\xE2\x80\x93"
       "2024-05-02 01:05"},
      {"one time", ten, ten, 0, 1, "2024-05-01 10:00"},
      {"within one minute", ten + 5, ten + 50, 0, 1, "2024-05-01 10:00"},
      {"west of UTC, the day before", ten - 9 * 3600, ten - 8 * 3600, -300, 2,
       "2024-04-30 20:00\xE2\x80\x93"
       "21:00"},
      {"without times", no_value, no_value, 0, 3, "Trip 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trip_name(c.first, c.last, c.zone, c.number), c.expected);
  }
}

}  // namespace
