// Simplification: which vertices stay, checked against the promise from
// its definition (every dropped vertex within the tolerance of the
// geodesic between the kept ones around it, measured with GeographicLib,
// not with the plane the simplifier works in) and against what a shape
// needs at least.

#include "gridpin/simplifier.h"

#include <gtest/gtest.h>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "track_logs.h"

using namespace gridpin;

namespace {

// Offers `points` as one run, the way a writer does, and gives the
// indexes of those written.
std::vector<std::size_t> kept(const std::vector<TrackPoint>& points, double tolerance) {
  Simplifier simplifier(tolerance);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (simplifier.offer(points[i].lat, points[i].lon)) out.push_back(i - 1);
    if (i == 0) out.push_back(0);
  }
  if (points.size() > 1) out.push_back(points.size() - 1);
  return out;
}

// Every dropped vertex lies within the tolerance of the segment between
// the kept ones around it; the plane the simplifier measures in differs
// from the ellipsoid by a few centimetres over its longest segment.
void expect_within_tolerance(const std::vector<TrackPoint>& points, const std::vector<std::size_t>& keep,
                             double tolerance) {
  ASSERT_FALSE(keep.empty());
  EXPECT_EQ(keep.front(), 0u);
  EXPECT_EQ(keep.back(), points.size() - 1);
  for (std::size_t k = 1; k < keep.size(); ++k) {
    ASSERT_LT(keep[k - 1], keep[k]);
    EXPECT_LE(test::metres(points[keep[k - 1]], points[keep[k]]), 20000.1);
    for (std::size_t j = keep[k - 1] + 1; j < keep[k]; ++j)
      EXPECT_LE(test::to_segment(points[j], points[keep[k - 1]], points[keep[k]]), tolerance * 1.001 + 0.05)
          << "vertex " << j << " between " << keep[k - 1] << " and " << keep[k];
  }
}

std::vector<TrackPoint> zigzag(double leg, int legs) {
  test::TrackMaker m(51.3, 12.4, 0);
  for (int i = 0; i < legs; ++i) m.go(i % 2 ? 135 : 45, leg, 1);
  return m.points;
}

// A circle's arc of `radius` metres, a vertex every `step` metres.
std::vector<TrackPoint> arc(double radius, double step, double degrees) {
  test::TrackMaker m(47.0, 8.0, 0);
  const double turn = step / radius * 180 / std::numbers::pi;
  double heading = 0;
  for (double done = 0; done < degrees; done += turn) {
    m.go(heading, step, 1);
    heading += turn;
  }
  return m.points;
}

TEST(Simplifier, KeepsWhatTheShapeNeeds) {
  struct Case {
    const char* name;
    std::vector<TrackPoint> points;
    double tolerance;
    std::size_t at_least, at_most;  // vertices kept
  };
  // A chord of an arc of radius R stays within t of it while it spans an
  // angle of at most 2 acos(1 - t / R): the fewest vertices an arc can
  // keep.
  const double fewest_on_arc = std::ceil(std::numbers::pi / (2 * std::acos(1 - 5.0 / 500))) + 1;
  const Case cases[] = {
      {"a straight road with a fix wandering under the tolerance",
       test::TrackMaker(51.3, 12.4, 0).go(60, 10, 600, 1, 0, 2).points, 5, 2, 2},
      {"a zigzag wider than the tolerance keeps every corner", zigzag(100, 40), 5, 41, 41},
      {"out and back keeps the turn", test::TrackMaker(51.3, 12.4, 0).go(0, 10, 300).go(180, 10, 200).points, 5, 3, 3},
      {"a stop where the fix wanders",
       test::TrackMaker(51.3, 12.4, 0).go(90, 10, 300).stay(300, 2).go(0, 10, 300).points, 5, 3, 12},
      {"half a circle", arc(500, 2, 180), 5, static_cast<std::size_t>(fewest_on_arc),
       static_cast<std::size_t>(2 * fewest_on_arc)},
      {"east over the antimeridian", test::TrackMaker(-16.5, 179.5, 0).go(90, 10, 1000).points, 5, 2, 2},
      {"north over the pole", test::TrackMaker(89.98, 30, 0).go(0, 10, 400).points, 5, 2, 2},
      {"a long straight flight, cut every 20 km", test::TrackMaker(40, -30, 0).go(70, 1000, 100).points, 5, 6, 6},
      {"one vertex", test::TrackMaker(40, -30, 0).points, 5, 1, 1},
      {"two", test::TrackMaker(40, -30, 0).go(0, 1, 1).points, 5, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> keep = kept(c.points, c.tolerance);
    expect_within_tolerance(c.points, keep, c.tolerance);
    EXPECT_GE(keep.size(), c.at_least);
    EXPECT_LE(keep.size(), c.at_most);
  }
}

TEST(Simplifier, OutAndBackKeepsTheTurningPoint) {
  const auto points = test::TrackMaker(51.3, 12.4, 0).go(0, 10, 300).go(180, 10, 200).points;
  EXPECT_EQ(kept(points, 5), (std::vector<std::size_t>{0, 300, 500}));
}

TEST(Simplifier, ARestartBeginsARun) {
  const auto points = test::TrackMaker(51.3, 12.4, 0).go(90, 10, 10).points;
  Simplifier simplifier(5);
  for (const TrackPoint& p : points) EXPECT_FALSE(simplifier.offer(p.lat, p.lon));
  simplifier.restart();
  // The new run's first vertex is far off the old line: as a first it
  // decides nothing.
  EXPECT_FALSE(simplifier.offer(10, 10));
  EXPECT_FALSE(simplifier.offer(10.001, 10));
  EXPECT_TRUE(simplifier.offer(10.001, 10.01)) << "a corner";
}

// Douglas and Peucker's simplification of a whole path, in the plane
// touching the ellipsoid at its first vertex: the vertices it keeps at
// `tolerance`. It sees the whole path at once, so it is a yardstick of how
// few vertices a shape needs, not a method for a stream.
std::size_t douglas_peucker(const std::vector<TrackPoint>& points, double tolerance) {
  const GeographicLib::LocalCartesian plane(points[0].lat, points[0].lon, 0);
  std::vector<std::array<double, 2>> xy;
  for (const TrackPoint& p : points) {
    double x = 0, y = 0, z = 0;
    plane.Forward(p.lat, p.lon, 0, x, y, z);
    xy.push_back({x, y});
  }
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, points.size() - 1}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    const double dx = xy[b][0] - xy[a][0], dy = xy[b][1] - xy[a][1], len2 = dx * dx + dy * dy;
    double worst = -1;
    std::size_t at = a;
    for (std::size_t j = a + 1; j < b; ++j) {
      const double px = xy[j][0] - xy[a][0], py = xy[j][1] - xy[a][1];
      const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0;
      const double d = std::hypot(px - t * dx, py - t * dy);
      if (d > worst) {
        worst = d;
        at = j;
      }
    }
    if (worst > tolerance) {
      keep[at] = true;
      todo.push_back({a, at});
      todo.push_back({at, b});
    }
  }
  return static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
}

TEST(Simplifier, RealLogs) {
  const std::filesystem::path real = GRIDPIN_REALDATA;
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "no real logs at " << real;
  for (const char* name : {"iblue747.csv", "mtk_logger_m241.csv"}) {
    const std::vector<TrackPoint> points = test::read_log(real / name);
    ASSERT_GT(points.size(), 500u) << name;
    for (const double tolerance : {2.0, 5.0, 20.0}) {
      SCOPED_TRACE(testing::Message() << name << " at " << tolerance << " m");
      const std::vector<std::size_t> keep = kept(points, tolerance);
      expect_within_tolerance(points, keep, tolerance);
      const std::size_t yardstick = douglas_peucker(points, tolerance);
      EXPECT_LE(keep.size(), yardstick + yardstick / 4) << "Douglas-Peucker keeps " << yardstick;
    }
  }
}

}  // namespace
