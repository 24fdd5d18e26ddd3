// A trip's two passes together, as a writer drives them: trips found and
// measured record by record, then each trip's path drawn as runs of one
// colour with the vertices the simplification keeps.

#include "gridpin/trip_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "track_logs.h"

using namespace gridpin;

namespace {

// 2024-05-01T08:00:00Z: a morning walk, the logger off for a drive, a
// hike up and down with its speed field filled in, the night off, a sail.
struct Day {
  std::vector<TrackPoint> points;
  std::vector<std::size_t> starts;
};

Day a_day() {
  test::TrackMaker m(46.5, 7.9, 1714550400, 600);
  Day d;
  d.starts.push_back(0);
  m.go(90, 1.4, 1800, 1, 0, 3);
  m.off(3 * 3600, 45, 25000);
  d.starts.push_back(m.points.size() - 1);
  m.go(30, 1.1, 3600, 5, 0.2, 4).stay(1200, 2).go(200, 1.0, 3000, 5, -0.3, 4);
  for (std::size_t i = d.starts.back(); i < m.points.size(); i += 3) m.points[i].speed = 1.2;
  m.off(15 * 3600, 90, 200);
  d.starts.push_back(m.points.size() - 1);
  m.go(95, 3.0, 7200, 10);
  d.points = m.points;
  return d;
}

TEST(TripTracker, TripsAndTheirFacts) {
  const Day day = a_day();
  SplitRule rule;
  rule.gap_seconds = 1800;
  TripTracker tracker(rule, ColourBy::elevation);
  std::vector<std::size_t> starts;
  std::vector<TrackFacts> facts;
  std::vector<double> first_values;
  for (std::size_t i = 0; i < day.points.size(); ++i) {
    const TrackPoint& p = day.points[i];
    if (tracker.add(p)) {
      if (!starts.empty()) facts.push_back(tracker.ended());
      starts.push_back(i);
    }
    EXPECT_EQ(tracker.trip(), static_cast<count_t>(starts.size()));
    if (has_value(p.speed)) {
      EXPECT_EQ(tracker.speed(), p.speed);
    }
    EXPECT_EQ(tracker.colour_value(), p.elevation);
    if (i == starts.back() + 1) first_values.push_back(tracker.first_colour_value());
  }
  facts.push_back(tracker.facts());
  ASSERT_EQ(starts, day.starts);
  for (std::size_t t = 0; t < starts.size(); ++t) {
    SCOPED_TRACE(t);
    const std::size_t end = t + 1 < starts.size() ? starts[t + 1] : day.points.size();
    const std::vector<TrackPoint> trip(day.points.begin() + static_cast<std::ptrdiff_t>(starts[t]),
                                       day.points.begin() + static_cast<std::ptrdiff_t>(end));
    const TrackFacts& f = facts[t];
    EXPECT_EQ(f.points, static_cast<count_t>(trip.size()));
    EXPECT_NEAR(f.distance, test::path_length(trip), 1e-3) << "no distance from the trip before";
    EXPECT_DOUBLE_EQ(f.duration(), trip.back().time - trip.front().time);
    const auto [low, high] = std::minmax_element(
        trip.begin(), trip.end(), [](const TrackPoint& a, const TrackPoint& b) { return a.elevation < b.elevation; });
    EXPECT_DOUBLE_EQ(f.lowest, low->elevation);
    EXPECT_DOUBLE_EQ(f.highest, high->elevation);
    EXPECT_EQ(first_values[t], trip[1].elevation);
    EXPECT_LE(f.moving_time, f.duration());
  }
}

struct Drawn {
  int colour;
  std::vector<std::size_t> vertices;
};

// Draws one trip as a writer does: the vertex before each offer kept in
// hand, the last written at the end.
std::vector<Drawn> draw(TripDrawer& drawer, const std::vector<TrackPoint>& points, const std::vector<double>& values) {
  std::vector<Drawn> runs;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const DrawStep s = drawer.next(points[k].lat, points[k].lon, values[k]);
    if (s.first) {
      runs.push_back({s.colour, {k}});
      continue;
    }
    if (s.write_previous) runs.back().vertices.push_back(k - 1);
    if (s.new_run) runs.push_back({s.colour, {k - 1}});
  }
  if (points.size() > 1) runs.back().vertices.push_back(points.size() - 1);
  return runs;
}

TEST(TripDrawer, RunsAndKeptVertices) {
  const Day day = a_day();
  // The hike: speeds from the field and worked out, elevations up and down.
  const std::vector<TrackPoint> hike(day.points.begin() + static_cast<std::ptrdiff_t>(day.starts[1]),
                                     day.points.begin() + static_cast<std::ptrdiff_t>(day.starts[2]));
  struct Case {
    const char* name;
    ColourBy by;
    double tolerance;
  };
  const Case cases[] = {
      {"by speed", ColourBy::speed, 0},
      {"by speed, simplified", ColourBy::speed, 5},
      {"by elevation", ColourBy::elevation, 0},
      {"by elevation, simplified", ColourBy::elevation, 5},
      {"by trip", ColourBy::trip, 0},
      {"by trip, simplified", ColourBy::trip, 5},
      {"in the path's colour", ColourBy::none, 0},
      {"simplified", ColourBy::none, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TripTracker tracker(SplitRule{}, c.by);
    std::vector<double> values;
    for (const TrackPoint& p : hike) {
      tracker.add(p);
      values.push_back(tracker.colour_value());
    }
    TripDrawer drawer(c.by, tracker.facts(), 3, tracker.first_colour_value(), c.tolerance);
    const std::vector<Drawn> runs = draw(drawer, hike, values);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().vertices.front(), 0u);
    EXPECT_EQ(runs.back().vertices.back(), hike.size() - 1);
    std::vector<std::size_t> written;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      SCOPED_TRACE(r);
      const Drawn& run = runs[r];
      ASSERT_GE(run.vertices.size(), 2u);
      EXPECT_TRUE(std::is_sorted(run.vertices.begin(), run.vertices.end()));
      if (r > 0) {
        EXPECT_EQ(run.vertices.front(), runs[r - 1].vertices.back()) << "runs meet on a vertex";
      }
      written.insert(written.end(), run.vertices.begin() + (r > 0 ? 1 : 0), run.vertices.end());
      // Each stretch of the run is in the colour of the vertex it ends at
      // (or near its range), or continues the one before when that vertex
      // has no value.
      if (c.by == ColourBy::speed || c.by == ColourBy::elevation) {
        for (std::size_t k = run.vertices.front() + 1; k <= run.vertices.back(); ++k) {
          if (has_value(values[k])) {
            EXPECT_EQ(drawer.scale().step_near(values[k], run.colour), run.colour) << "stretch to " << k;
          }
        }
      } else {
        EXPECT_EQ(run.colour, c.by == ColourBy::trip ? 2 : -1);
      }
      for (std::size_t k = 1; k < run.vertices.size(); ++k)
        for (std::size_t j = run.vertices[k - 1] + 1; j < run.vertices[k]; ++j)
          EXPECT_LE(test::to_segment(hike[j], hike[run.vertices[k - 1]], hike[run.vertices[k]]),
                    c.tolerance * 1.001 + 0.05);
    }
    if (c.tolerance == 0) {
      ASSERT_EQ(written.size(), hike.size()) << "every vertex once";
      for (std::size_t k = 0; k < written.size(); ++k) EXPECT_EQ(written[k], k);
    } else if (c.by != ColourBy::speed) {
      EXPECT_LT(written.size(), hike.size() / 2) << "a hike at 5 m in 4 m of wander";
    }
    // Speeds worked out over 10 s of a wander of 4 m at every fix (a
    // harsher wander than a real logger's, whose errors drift) change
    // colour often; most runs are longer than a stretch all the same.
    if (c.by == ColourBy::speed) {
      EXPECT_LT(runs.size(), hike.size() / 2);
    }
    if (c.by == ColourBy::speed || c.by == ColourBy::elevation) {
      EXPECT_GT(runs.size(), 1u);
    } else {
      EXPECT_EQ(runs.size(), 1u);
    }
  }
}

TEST(TripDrawer, AVertexWithoutAPositionStaysWithItsNeighbours) {
  // A straight line, which simplifies to its ends, with positions that
  // could not be read here and there.
  std::vector<TrackPoint> points = test::TrackMaker(51.3, 12.4, 0).go(90, 10, 60).points;
  const std::vector<std::size_t> unplaced = {1, 20, 21, 40, 59};
  for (const std::size_t i : unplaced) points[i].lat = points[i].lon = NAN;
  TripDrawer drawer(ColourBy::none, TrackFacts{}, 1, NAN, 5);
  const std::vector<Drawn> runs = draw(drawer, points, std::vector<double>(points.size(), NAN));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].vertices, (std::vector<std::size_t>{0, 1, 2, 19, 20, 21, 22, 39, 40, 41, 58, 59, 60}));
}

TEST(TripDrawer, RealLogsDrawInLongRuns) {
  const std::filesystem::path real = GRIDPIN_REALDATA;
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "no real logs at " << real;
  for (const char* name : {"iblue747.csv", "mtk_logger_m241.csv"}) {
    const std::vector<TrackPoint> points = test::read_log(real / name);
    for (const ColourBy by : {ColourBy::speed, ColourBy::elevation}) {
      SCOPED_TRACE(testing::Message() << name << (by == ColourBy::speed ? " by speed" : " by elevation"));
      TripTracker tracker(SplitRule{}, by);
      std::vector<double> values;
      for (const TrackPoint& p : points) {
        tracker.add(p);
        values.push_back(tracker.colour_value());
      }
      TripDrawer drawer(by, tracker.facts(), 1, tracker.first_colour_value(), 0);
      const std::vector<Drawn> runs = draw(drawer, points, values);
      EXPECT_GT(drawer.scale().steps(), 2);
      EXPECT_GT(runs.size(), 2u);
      EXPECT_LT(runs.size(), points.size() / 5);
    }
  }
}

}  // namespace
