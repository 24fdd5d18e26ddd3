// Distances on the ellipsoid, against GeographicLib's own published test
// cases and lengths known from the ellipsoid's definition.

#include "gridpin/geodesy.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include <cstdint>

#include <cmath>
#include <numbers>

using namespace gridpin;

namespace {

struct GeodesicCase {
  double lat1, lon1, lat2, lon2, metres;
};

// The inverse cases of GeographicLib's geodtest (its rows' lat1, lon1,
// lat2, lon2 and s12), longitudes past 180 among them.
const GeodesicCase published[] = {
    {35.60777, -139.44815, -11.17491, -69.95921, 8935244.5604818305},
    {55.52454, 106.05087, 77.03196, 197.18234, 4105086.1713924406},
    {-21.97856, 142.59065, 41.84138, 98.56635, 8394328.894657671},
    {-66.99028, 112.2363, -12.70631, 285.90344, 11150344.2312080241},
    {-17.42761, 173.34268, -15.84784, 5.93557, 16076603.1631180673},
    {32.84994, 48.28919, -56.28556, 202.29132, 16727068.9438164461},
    {6.96833, 52.74123, -7.39675, 206.17291, 17102477.2496958388},
    {-50.56724, -16.30485, -33.56571, -94.97412, 6455670.5118668696},
    {-58.93002, -8.90775, -8.91104, 133.13503, 11756066.0219864627},
    {-68.82867, -74.28391, -50.63005, -8.36685, 3956936.926063544},
    {-10.62672, -32.0898, 5.883, -134.31681, 11470869.3864563009},
    {-21.76221, 166.90563, 48.72884, 213.97627, 9098627.3986554915},
    {-19.79938, -174.47484, -11.99349, -154.35109, 2319004.8601169389},
    {-11.95887, -116.94513, 4.57352, 7.16501, 13834722.5801401374},
    {-87.85331, 85.66836, 66.48646, 16.09921, 17286615.3147144645},
    {1.74708, 128.32011, -11.16617, 11.87109, 12942901.1241347408},
    {-25.72959, -144.90758, -57.70581, -269.17879, 9413446.7452453107},
    {-41.22777, 122.32875, -7.57291, 130.37946, 3812686.035106021},
    {11.01307, 138.25278, 6.62726, 247.05981, 11911190.819018408},
    {-29.47124, 95.14681, -27.46601, -69.15955, 13487015.8381145492},
};

TEST(Geodesy, GeographicLibsPublishedInverseCases) {
  for (const GeodesicCase& c : published) {
    SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " to " << c.lat2 << "," << c.lon2);
    EXPECT_NEAR(geodesic_distance(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, 1e-8);
    EXPECT_NEAR(geodesic_distance(c.lat2, c.lon2, c.lat1, c.lon1), c.metres, 1e-8);
  }
}

// WGS84: the semi-major axis and the flattening.
constexpr double a = 6378137.0;
constexpr double f = 1 / 298.257223563;

// The length of the meridian from latitude `from` to `to` (degrees), by
// Simpson's rule over the meridian's radius of curvature
// a (1 - e^2) / (1 - e^2 sin^2 phi)^(3/2).
double meridian_arc(double from, double to) {
  const double e2 = f * (2 - f);
  const auto radius = [&](double phi) {
    const double s = std::sin(phi);
    return a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
  };
  const int n = 2000;
  const double lo = from * std::numbers::pi / 180, h = (to - from) * std::numbers::pi / 180 / n;
  double sum = radius(lo) + radius(lo + n * h);
  for (int i = 1; i < n; ++i) sum += radius(lo + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3;
}

TEST(Geodesy, LengthsTheEllipsoidDefines) {
  // A degree of the equator is a / 180 * pi, and two points on it less
  // than 179 degrees apart are joined along it.
  const double equator_degree = a * std::numbers::pi / 180;
  struct Case {
    const char* name;
    double lat1, lon1, lat2, lon2, metres, within;
  };
  const Case cases[] = {
      {"same point", 51.31177, 12.413179, 51.31177, 12.413179, 0, 0},
      {"a degree of the equator", 0, 10, 0, 11, equator_degree, 1e-6},
      {"over the antimeridian", 0, 179.5, 0, -179.5, equator_degree, 1e-6},
      {"the antimeridian written either way", 0, 180, 0, -180, 0, 1e-6},
      {"quarter meridian", 0, 0, 90, 0, 10001965.729, 1e-3},
      {"along a meridian", 51, 12, 52, 12, meridian_arc(51, 52), 1e-6},
      {"over the north pole", 89.5, 0, 89.5, 180, 2 * meridian_arc(89.5, 90), 1e-6},
      {"over the south pole", -89.5, 45, -89.5, -135, 2 * meridian_arc(89.5, 90), 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(geodesic_distance(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, c.within);
  }
}

TEST(Geodesy, GroundPointsAgreeWithTheInverseProblem) {
  // Near and far, at every latitude, over the antimeridian and the poles:
  // pairs laid out by GeographicLib's direct problem.
  const GeographicLib::Geodesic& g = GeographicLib::Geodesic::WGS84();
  std::uint64_t state = 7;
  const auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const double lengths[] = {0, 0.01, 1, 30, 900, 9999, 10001, 50000, 5e6, 19e6};
  for (const double lat : {-90.0, -89.99, -60.0, -1.0, 0.0, 35.0, 89.999, 90.0}) {
    for (const double lon : {-180.0, -179.9999, 0.0, 12.4, 179.9999, 180.0}) {
      for (const double length : lengths) {
        SCOPED_TRACE(testing::Message() << lat << "," << lon << " for " << length << " m");
        double lat2 = 0, lon2 = 0;
        g.Direct(lat, lon, uniform() * 360, length, lat2, lon2);
        const double expected = geodesic_distance(lat, lon, lat2, lon2);
        EXPECT_NEAR(geodesic_distance(ground_point(lat, lon), ground_point(lat2, lon2)), expected, 1e-4);
      }
    }
  }
  for (const GeodesicCase& c : published)
    EXPECT_NEAR(geodesic_distance(ground_point(c.lat1, c.lon1), ground_point(c.lat2, c.lon2)), c.metres, 1e-8);
}

TEST(Geodesy, NoPlaceNoDistance) {
  EXPECT_TRUE(std::isnan(geodesic_distance(91, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(geodesic_distance(ground_point(91, 0), ground_point(0, 0))));
  EXPECT_TRUE(std::isnan(geodesic_distance(ground_point(0, 0), ground_point(NAN, 0))));
  EXPECT_TRUE(std::isnan(geodesic_distance(ground_point(0, INFINITY), ground_point(0, 0))));
}

}  // namespace
