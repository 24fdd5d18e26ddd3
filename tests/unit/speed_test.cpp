// Speeds: the speed field found by its name, its values read in their
// units, and speeds worked out from positions and times.

#include "gridpin/speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "track_logs.h"

using namespace gridpin;

namespace {

TEST(SpeedColumn, FoundByItsName) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    // Counted from 0, so SPEED as the fourth name is 3.
    position_t position;
    // Compared even when no column is found; it must then be kmh, the same unit a speed name
    // without one gets.
    SpeedUnit unit;
  };
  // The last but one case fixes the order of choice: "SPEED LIMIT" at 0 is passed over, and "SPD"
  // at 1 wins over the plainer "SPEED" at 2.
  const Case cases[] = {
      {"a logger's", {"INDEX", "LATITUDE", "LONGITUDE", "SPEED"}, 3, SpeedUnit::kmh},
      {"km/h in brackets", {"Speed (km/h)"}, 0, SpeedUnit::kmh},
      {"joined by an underscore", {"lat", "SPEED_KMH"}, 1, SpeedUnit::kmh},
      {"m/s in square brackets", {"speed [m/s]"}, 0, SpeedUnit::mps},
      {"mph", {"Speed(mph)"}, 0, SpeedUnit::mph},
      {"marine speed over ground", {"SOG"}, 0, SpeedUnit::knots},
      {"knots spelt out", {"SPEED KNOTS"}, 0, SpeedUnit::knots},
      {"kts", {"spd-kts"}, 0, SpeedUnit::knots},
      {"a ground speed in m/s", {"Ground Speed (m/s)"}, 0, SpeedUnit::mps},
      {"spaces around", {" velocity "}, 0, SpeedUnit::kmh},
      {"a speed limit is not the log's speed", {"SPEED LIMIT"}, no_position, SpeedUnit::kmh},
      {"nor the wind's", {"WIND SPEED"}, no_position, SpeedUnit::kmh},
      {"nor a plural", {"SPEEDS"}, no_position, SpeedUnit::kmh},
      {"the first that is one", {"SPEED LIMIT", "SPD", "SPEED"}, 1, SpeedUnit::kmh},
      {"none at all", {"LAT", "LON"}, no_position, SpeedUnit::kmh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpeedColumn column = find_speed_column(c.header);
    EXPECT_EQ(column.position, c.position);
    EXPECT_EQ(column.unit, c.unit);
  }
}

TEST(SpeedValues, ReadInTheirUnits) {
  struct Case {
    const char* text;
    // Applies only where the text names no unit of its own: "10 m/s" in a km/h column stays 10,
    // and "12kmh" in an m/s column is still divided by 3.6.
    SpeedUnit column;
    // With it, "4,5" knots is 4.5 * 1852 / 3600 = 2.315 m/s. Without it the same text must give no
    // speed at all, not a 4 read up to the comma.
    bool decimal_comma;
    double mps;  // NaN: no speed
  };
  const Case cases[] = {
      {"0.865 km/h", SpeedUnit::kmh, false, 0.865 / 3.6},
      {"36", SpeedUnit::kmh, false, 10},
      {"36", SpeedUnit::mph, false, 16.09344},
      {"36", SpeedUnit::mps, false, 36},
      {"10 m/s", SpeedUnit::kmh, false, 10},
      {"5 KNOTS", SpeedUnit::kmh, false, 5 * 1852.0 / 3600},
      {"12kmh", SpeedUnit::mps, false, 12 / 3.6},
      {" 7 ", SpeedUnit::kmh, false, 7 / 3.6},
      {"4,5", SpeedUnit::knots, true, 4.5 * 1852.0 / 3600},
      {"4,5", SpeedUnit::knots, false, NAN},
      {"0", SpeedUnit::kmh, false, 0},
      {"-1", SpeedUnit::kmh, false, NAN},
      {"", SpeedUnit::kmh, false, NAN},
      {"fast", SpeedUnit::kmh, false, NAN},
      {"3 furlongs", SpeedUnit::kmh, false, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double v = read_speed(c.text, c.column, c.decimal_comma);
    // NaN equals nothing, itself included, so a missing speed needs its own check; EXPECT_NEAR
    // would fail on it.
    if (std::isnan(c.mps)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_NEAR(v, c.mps, 1e-12);
    }
  }
}

// A ground point is worked out even for a point marked as not positioned, so the flag in `p` is
// what tells DerivedSpeed to leave it out.
double next(DerivedSpeed& derived, const TrackPoint& p) { return derived.next(p, ground_point(p.lat, p.lon)); }

// The speed at each point from the definition, by brute force: the latest
// earlier point at least the window before it, else the first.
std::vector<double> windowed_speeds(const std::vector<TrackPoint>& points) {
  std::vector<double> speeds;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      speeds.push_back(no_value);
      continue;
    }
    // Stays at the first point while nothing is old enough. Otherwise the loop overwrites it with
    // each match, so with rising times the latest one remains.
    std::size_t from = 0;
    for (std::size_t j = 0; j < i; ++j)
      if (points[j].time <= points[i].time - speed_window_seconds) from = j;
    double s12 = 0;
    // Inverse gives the geodesic's length in metres, so the quotient below is in m/s. The times
    // must rise strictly, or it would divide by zero.
    test::TrackMaker::geod().Inverse(points[from].lat, points[from].lon, points[i].lat, points[i].lon, s12);
    speeds.push_back(s12 / (points[i].time - points[from].time));
  }
  return speeds;
}

TEST(DerivedSpeed, OverItsWindow) {
  struct Case {
    const char* name;
    std::vector<TrackPoint> points;
  };
  const Case cases[] = {
      {"a walk with a wandering fix", test::TrackMaker(51.3, 12.4, 0).go(80, 1.4, 120, 1, 0, 3).points},
      {"speeding up and slowing down",
       test::TrackMaker(51.3, 12.4, 0).go(80, 1, 15).go(80, 8, 20).go(170, 30, 30, 2).go(170, 2, 20).points},
      {"stopping with a wander", test::TrackMaker(51.3, 12.4, 0).go(0, 12, 30).stay(60, 3).go(0, 12, 30).points},
      {"an hour switched off", test::TrackMaker(51.3, 12.4, 0).go(0, 1, 20).off(3600, 90, 5000).go(0, 1, 20).points},
      {"fixes every 7 seconds", test::TrackMaker(51.3, 12.4, 0).go(45, 20, 140, 7).points},
      {"north over the pole", test::TrackMaker(89.999, 30, 0).go(0, 10, 60).points},
      {"east over the antimeridian", test::TrackMaker(-20, 179.999, 0).go(90, 30, 60).points},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> expected = windowed_speeds(c.points);
    // A new one for each case, so no fix of the case before is left in its window.
    DerivedSpeed derived;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      SCOPED_TRACE(i);
      const double v = derived.next(c.points[i], ground_point(c.points[i].lat, c.points[i].lon));
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(std::isnan(v));
      } else {
        // The tolerance is this tight because both sides should measure from the same earlier
        // point; on the tracks that turn or wander, another starting point would give a clearly
        // different speed.
        EXPECT_NEAR(v, expected[i], 1e-9);
      }
    }
  }
}

TEST(DerivedSpeed, AlongAGeodesicIsTheSpeedWalked) {
  // Over the pole and over the antimeridian as anywhere: the straight
  // distance along a geodesic is the distance walked.
  const double lats[] = {51.3, 89.999, -20};
  const double lons[] = {12.4, 30, 179.999};
  const double azimuths[] = {80, 0, 90};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto points = test::TrackMaker(lats[k], lons[k], 0).go(azimuths[k], 17, 60).points;
    DerivedSpeed derived;
    // The first point only opens the window. Its result is no speed, so it is not compared.
    next(derived, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_NEAR(next(derived, points[i]), 17, 1e-6);
  }
}

TEST(DerivedSpeed, WhatGivesNoSpeed) {
  TrackPoint a, b, untimed, unplaced, earlier;
  a.time = 0;
  b.lat = 0.0001;
  b.time = 10;
  untimed.lat = 5;
  unplaced.time = 11;
  // Moved 5 degrees away as well, so that using its position by mistake would give an enormous
  // speed and not a plausible one.
  unplaced.positioned = false;
  unplaced.lat = 5;
  // The same place as `b` but 5 s sooner, so only the time goes back.
  earlier = b;
  earlier.time = 5;
  DerivedSpeed derived;
  EXPECT_TRUE(std::isnan(next(derived, a))) << "the first";
  // A degree of latitude at the equator is about 110574 m, so 0.0001 degrees is 11.0574 m, and
  // over 10 s that is 1.10574 m/s.
  EXPECT_NEAR(next(derived, b), 1.10574, 1e-4);
  EXPECT_TRUE(std::isnan(next(derived, untimed))) << "no time";
  EXPECT_TRUE(std::isnan(next(derived, unplaced))) << "no position";
  // Still measured from `a`: the two points refused in between have not touched the window, and
  // the earlier `b`, with no time passed since, is not taken as the start.
  EXPECT_NEAR(next(derived, b), 1.10574, 1e-4) << "a fix repeated";
  EXPECT_TRUE(std::isnan(next(derived, earlier))) << "the clock went back: the window starts afresh";
  // Zero because the only earlier point left is `earlier`, at the same place 5 s before. Had `a`
  // stayed in the window, this would be 1.10574 again.
  EXPECT_NEAR(next(derived, b), 0, 1e-12) << "measured from there";
  // Forgets the earlier fixes, so `a` counts as a first point again. Offered twice, it still gives
  // no speed, as there is no interval to divide by.
  derived.restart();
  EXPECT_TRUE(std::isnan(next(derived, a))) << "a new trip";
  EXPECT_TRUE(std::isnan(next(derived, a))) << "no time passed";
}

TEST(DerivedSpeed, ManyFixesASecondKeepAShorterWindow) {
  // 20 fixes a second: the window is the last 128 of them, 6.4 s, and the
  // speed still what was walked.
  const auto points = test::TrackMaker(51.3, 12.4, 0).go(90, 5, 30, 0.05).points;
  DerivedSpeed derived;
  next(derived, points[0]);
  // Dropping the oldest fixes shortens distance and time alike: 6.4 s at 5 m/s is 32 m, and 32 /
  // 6.4 is still 5.
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_NEAR(next(derived, points[i]), 5, 1e-6);
}

}  // namespace
