#pragma once
// Projected coordinates (a map grid's eastings and northings) into
// longitude and latitude, through PROJ: the projection arithmetic is not
// written here.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gridpin {

/// One coordinate reference system's x and y into WGS 84 longitude and
/// latitude. Not for sharing between threads: each makes its own.
class Projection {
 public:
  virtual ~Projection() = default;
  /// The projection from `crs` (as PROJ names it: "EPSG:32632"); empty,
  /// with `error` saying why, when PROJ does not know it or this build
  /// has no PROJ.
  static std::unique_ptr<Projection> to_wgs84(const std::string& crs, std::string& error);
  /// False when the point has no place in the system.
  virtual bool degrees(double x, double y, double& lon, double& lat) = 0;
};

/// This build converts projected coordinates (the Windows build cannot).
bool projections_available();

/// A UTM zone as a zone field holds it: its number, 1 to 60, perhaps with
/// its latitude band after it ("32U"; C to M lie south of the equator, N to
/// X north of it) or a space before the band; a number alone is north.
struct UtmZone {
  int number = 0;
  bool south = false;
};
std::optional<UtmZone> read_utm_zone(std::string_view text);

/// The coordinate reference system of a UTM zone on WGS 84 ("EPSG:32632",
/// "EPSG:32756").
std::string utm_crs(const UtmZone& zone);

}  // namespace gridpin
