/*
 * Measures ground distance by two routes: the full inverse geodesic from degrees, or a corrected
 * straight chord between precomputed space points, which falls back on the first when they lie far
 * apart.
 */
#include "gridpin/geodesy.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>

#include "gridpin/track_point.h"

namespace gridpin {

namespace {

// The mean radius of WGS84, (2a + b) / 3.
constexpr double mean_radius = 6371008.7714;
constexpr double chord_reach = 10000;

}  // namespace

// Equal positions beyond 90 degrees skip the shortcut, so they still give NaN, not 0.
double geodesic_distance(double lat1, double lon1, double lat2, double lon2) {
  // A logger standing still repeats its fix: nothing to work out.
  if (lat1 == lat2 && lon1 == lon2 && std::fabs(lat1) <= 90) return 0;
  static const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
  double s12 = 0;
  wgs84.Inverse(lat1, lon1, lat2, lon2, s12);
  return s12;
}

GroundPoint ground_point(double lat, double lon) {
  GroundPoint g;
  g.lat = lat;
  g.lon = lon;
  // The negated test also catches a NaN latitude.
  if (!(std::fabs(lat) <= 90) || !std::isfinite(lon)) {
    g.x = g.y = g.z = no_value;
    return g;
  }
  static const GeographicLib::Geocentric& wgs84 = GeographicLib::Geocentric::WGS84();
  wgs84.Forward(lat, lon, 0, g.x, g.y, g.z);
  return g;
}

double geodesic_distance(const GroundPoint& a, const GroundPoint& b) {
  const double c = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
  // At 10 km the correction adds about 1 mm. A NaN chord fails this comparison and reaches the
  // next test.
  if (c <= chord_reach) return c + c * c * c / (24 * mean_radius * mean_radius);
  if (std::isnan(c)) return no_value;
  return geodesic_distance(a.lat, a.lon, b.lat, b.lon);
}

}  // namespace gridpin
