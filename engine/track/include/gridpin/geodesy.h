#pragma once
// Lengths on the earth: every distance the track calculations use is a
// geodesic on the WGS84 ellipsoid, worked out by GeographicLib. Its
// headers stay behind this one, so the layers above see plain functions.

namespace gridpin {

/// The length in metres of the shortest path on the WGS84 ellipsoid from
/// (`lat1`, `lon1`) to (`lat2`, `lon2`), in signed decimal degrees: the
/// inverse geodesic problem, good to a few nanometres anywhere, across the
/// antimeridian and over the poles included (longitudes need not lie in
/// -180..180). NaN for a latitude beyond 90 degrees.
double geodesic_distance(double lat1, double lon1, double lat2, double lon2);

/// A position and the point it stands for in space (earth-centred,
/// earth-fixed metres, from GeographicLib), made once per record so that
/// the distance to the next costs little more than a square root.
struct GroundPoint {
  double lat = 0, lon = 0;
  double x = 0, y = 0, z = 0;
};

/// The ground point of (`lat`, `lon`); its space point is NaN for a
/// latitude beyond 90 degrees or a position that is not finite.
GroundPoint ground_point(double lat, double lon);

/// The geodesic distance between `a` and `b` to within 0.1 mm. Up to
/// 10 km apart, from the chord between their points in space: so short a
/// geodesic is its chord c lengthened by c^3 / (24 R^2), within 0.02 mm
/// (R the earth's mean radius), and a log's consecutive fixes are nearly
/// always that close. Farther, the inverse geodesic problem. NaN when
/// either point is.
double geodesic_distance(const GroundPoint& a, const GroundPoint& b);

}  // namespace gridpin
