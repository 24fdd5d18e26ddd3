// The facts of a track: distance, times, speeds, elevations and points,
// on tracks laid out so that the test knows what they did.

#include "gridpin/track_facts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gridpin/geodesy.h"
#include "gridpin/speed.h"
#include "track_logs.h"

using namespace gridpin;

namespace {

// Feeds a trip to a meter as a writer would: each step measured from the
// last point with a position, the speed the point's own or worked out.
TrackFacts facts_of(const std::vector<TrackPoint>& points) {
  // The meter and the derived speed both carry state from point to point, so each trip needs fresh
  // ones, fed in track order.
  FactsMeter meter;
  DerivedSpeed derived;
  GroundPoint last;
  bool any = false;
  for (const TrackPoint& p : points) {
    const GroundPoint at = ground_point(p.lat, p.lon);
    // No step for the first point or for one without a position. The next placed point is measured
    // from the last placed one, so the path closes over the gap: at 2 m a second, one unplaced
    // record makes the following step about 4 m.
    const double step = p.positioned && any ? geodesic_distance(last, at) : no_value;
    // Asked for every point, even one with a speed of its own, so that it sees the whole trip in
    // order.
    const double worked_out = derived.next(p, at);
    meter.add(p, step, has_value(p.speed) ? p.speed : worked_out);
    if (p.positioned) {
      last = at;
      any = true;
    }
  }
  return meter.facts();
}

std::vector<TrackPoint> with_speed(std::vector<TrackPoint> points, double speed) {
  for (TrackPoint& p : points) p.speed = speed;
  return points;
}

std::vector<TrackPoint> without_times(std::vector<TrackPoint> points) {
  for (TrackPoint& p : points) p.time = no_value;
  return points;
}

// Clears only the flag and leaves the coordinates, so code that forgets to look at it would still
// measure to them. Of the 601 points it is used on, the first and the last stay placed, and the
// distance still spans the trip.
std::vector<TrackPoint> some_unplaced(std::vector<TrackPoint> points) {
  for (std::size_t i = 3; i < points.size(); i += 7) points[i].positioned = false;
  return points;
}

void expect_near_or_none(double actual, double expected, double within, const char* what) {
  SCOPED_TRACE(what);
  // NAN as the expected value means the fact must be absent. It needs a branch of its own because
  // EXPECT_NEAR fails on NaN, even when both sides are NaN.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_NEAR(actual, expected, within);
  }
}

TEST(TrackFacts, OfTracksWhoseFactsAreKnown) {
  struct Case {
    const char* name;
    std::vector<TrackPoint> points;
    double duration, moving_time, moving_within;
    double average, top, speed_within;
    double lowest, highest, climb, descent;
  };
  // The expected values follow from the legs: 1800 s rising 0.01 m/s is 18 m, from 600 to 618. The
  // drive lasts 300 + 3600 + 300 = 4200 s, of which 600 s are moving. The stop with a wandering
  // fix gets 20 s of slack, as its edges are blurred.
  const Case cases[] = {
      {"a steady uphill walk", test::TrackMaker(47.2, 11.4, 0, 600).go(80, 1.4, 1800, 1, 0.01).points,  //
       1800, 1800, 1e-6, 1.4, 1.4, 1e-6, 600, 618, 18, 0},
      {"a walk with a stop where the fix wanders",
       test::TrackMaker(51.3, 12.4, 0).go(80, 1.4, 600).stay(600, 2).go(260, 1.4, 600).points,  //
       1800, 1200, 20, 1.4, 1.4, 0.25, NAN, NAN, 0, 0},
      {"a drive switched off for an hour, its speed field high when on again",
       with_speed(test::TrackMaker(51.3, 12.4, 0).go(0, 10, 300).off(3600, 0, 1000).go(0, 10, 300).points, 10), 4200,
       600, 1e-6, 10, 10, 1e-6, NAN, NAN, 0, 0},
      {"a sail over the antimeridian", test::TrackMaker(-16.5, 179.9, 0).go(95, 4, 7200, 10).points,  //
       7200, 7200, 1e-6, 4, 4, 1e-6, NAN, NAN, 0, 0},
      {"a flight over the pole", test::TrackMaker(89.0, -20, 0, 10000).go(0, 250, 3600, 30, -1).points,  //
       3600, 3600, 1e-6, 250, 250, 1e-5, 6400, 10000, 0, 3600},
      {"a walk without times", without_times(test::TrackMaker(51.3, 12.4, 0).go(80, 1.4, 600).points),  //
       NAN, 0, 0, NAN, NAN, 0, NAN, NAN, 0, 0},
      {"records whose position could not be read",
       some_unplaced(test::TrackMaker(51.3, 12.4, 0, 100).go(80, 2, 600).points),  //
       600, 600, 1e-6, 2, 2, 0.05, 100, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackFacts f = facts_of(c.points);
    EXPECT_EQ(f.points, static_cast<count_t>(c.points.size()));
    // The wandering at a stop and the metres carried while switched off count here too, since both
    // sides sum every step between placed points.
    EXPECT_NEAR(f.distance, test::path_length(c.points), 1e-3);
    expect_near_or_none(f.duration(), c.duration, 1e-6, "duration");
    EXPECT_NEAR(f.moving_time, c.moving_time, c.moving_within);
    // Averaged over the moving part alone: the drive gives 10 m/s, where its whole 7000 m over
    // 4200 s would give about 1.7.
    expect_near_or_none(f.average_speed(), c.average, c.speed_within, "average speed");
    expect_near_or_none(f.top_speed, c.top, c.speed_within, "top speed");
    expect_near_or_none(f.lowest, c.lowest, 1e-6, "lowest");
    expect_near_or_none(f.highest, c.highest, 1e-6, "highest");
    EXPECT_NEAR(f.climb, c.climb, 1e-6);
    EXPECT_NEAR(f.descent, c.descent, 1e-6);
  }
}

TEST(TrackFacts, ClimbAndDescent) {
  struct Case {
    const char* name;
    std::vector<double> elevations;
    double climb, descent;
  };
  // Small wobbles must not add up: the wobbling climb has rises of 3, 5, 5 and 5 m, 18 in all, but
  // counts as 12, its net gain. A missing reading is bridged, so 100, NAN, 110 still climbs 10.
  const Case cases[] = {
      {"a metre at a time", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, 10, 0},
      {"a wobble of a few metres", {100, 102, 99, 101, 100, 103, 97, 100}, 0, 0},
      {"a wobbling climb", {100, 103, 101, 106, 104, 109, 107, 112}, 12, 0},
      {"up a hill and down", {100, 110, 120, 130, 140, 150, 140, 130, 120, 110, 100}, 50, 50},
      {"down, then up", {200, 190, 180, 185, 195}, 15, 20},
      {"less than a step in all", {100, 104}, 4, 0},
      {"readings missing on the way", {100, NAN, 110, NAN, NAN, 120}, 20, 0},
      {"one reading", {100}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactsMeter meter;
    for (const double e : c.elevations) {
      TrackPoint p;
      p.elevation = e;
      meter.add(p, no_value, no_value);
    }
    const TrackFacts f = meter.facts();
    EXPECT_DOUBLE_EQ(f.climb, c.climb);
    EXPECT_DOUBLE_EQ(f.descent, c.descent);
  }
}

TEST(TrackFacts, ClimbOfAWobblingHill) {
  // A logger's elevation over hills: a wobble of up to 2 m either way on
  // every reading, from a generator of its own. The climb counted is the
  // hills' own within a step at each turn.
  std::uint64_t state = 99;
  const auto wobble = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 53 bits, and dividing by 2^53 gives 0 up to but not including 1, which is
    // stretched to -2 up to 2.
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 4 - 2;
  };
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    // Longer periods make gentler hills with fewer turns: about six in the first run, one in the
    // last.
    const double period = 100.0 + run * 40;
    const auto hill = [&](int i) { return 500 + 300 * std::sin(i / period); };
    FactsMeter meter;
    std::vector<double> e;
    for (int i = 0; i < 2000; ++i) {
      e.push_back(hill(i) + wobble());
      TrackPoint p;
      p.elevation = e.back();
      meter.add(p, no_value, no_value);
    }
    double every_rise = 0, every_fall = 0, hill_rise = 0, hill_fall = 0;
    int turns = 0;
    for (int i = 1; i < 2000; ++i) {
      const double d = e[i] - e[i - 1], h = hill(i) - hill(i - 1);
      (d > 0 ? every_rise : every_fall) += std::fabs(d);
      (h > 0 ? hill_rise : hill_fall) += std::fabs(h);
      // Needs two differences, hence i > 1; a turn is where the bare hill's slope changes sign.
      if (i > 1 && (h > 0) != (hill(i - 1) - hill(i - 2) > 0)) ++turns;
    }
    const TrackFacts f = meter.facts();
    // Whatever is filtered out, the two must still differ by the net change from first reading to
    // last.
    EXPECT_NEAR(f.climb - f.descent, e.back() - e.front(), 1e-6);
    EXPECT_LE(f.climb, every_rise);
    EXPECT_LE(f.descent, every_fall);
    // The 4 leaves room for a 2 m wobble at either end, and each stretch between turns may be off
    // by one step.
    EXPECT_NEAR(f.climb, hill_rise, 4 + (turns + 1) * climb_step);
    EXPECT_NEAR(f.descent, hill_fall, 4 + (turns + 1) * climb_step);
  }
}

std::string lines_text(const TrackFacts& f) {
  std::string text;
  // Joined into one text, so a single comparison checks the wording, the order and which lines are
  // left out.
  for (const FactLine& line : fact_lines(f)) {
    text += line.label;
    text += ": ";
    text += line.value;
    text += '\n';
  }
  return text;
}

TEST(TrackFacts, AsAPersonReadsThem) {
  TrackFacts full;
  full.points = 9681;
  full.distance = 12345.6;
  full.first_time = 1714557600;
  full.last_time = full.first_time + 9660;
  full.moving_time = 8105;
  full.moving_distance = 12000;
  full.top_speed = 4;
  // Rounds to zero and must print as 0 m, without a minus sign.
  full.lowest = -0.4;
  full.highest = 340.5;
  full.climb = 410.2;
  full.descent = 395.7;
  TrackFacts bare;
  bare.points = 1;
  TrackFacts long_and_still = bare;
  long_and_still.first_time = 0;
  // 100000 s is 27:46:40, so hours run on past 24 rather than turning into days. The start at 0 is
  // a real time, not a missing one.
  long_and_still.last_time = 100000;
  struct Case {
    const char* name;
    TrackFacts facts;
    const char* text;
  };
  // The average is 12000 m over 8105 s, about 1.48 m/s or 5.3 km/h. Without any moving time there
  // is nothing to divide by, and the line is left out.
  const Case cases[] = {
      {"everything", full,
       "Distance: 12.35 km\nDuration: 2:41:00\nMoving time: 2:15:05\nAverage speed: 5.3 km/h\n"
       "Top speed: 14.4 km/h\nLowest elevation: 0 m\nHighest elevation: 341 m\nClimb: 410 m\nDescent: 396 m\n"
       "Points: 9681\n"},
      {"a point without a time", bare, "Distance: 0.00 km\nPoints: 1\n"},
      {"more than a day, never moving", long_and_still,
       "Distance: 0.00 km\nDuration: 27:46:40\nMoving time: 0:00:00\nPoints: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_text(c.facts), c.text);
  }
}

}  // namespace
