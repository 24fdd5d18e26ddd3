#pragma once
// Real-shaped tracks for the track calculations' tests: legs walked, driven
// or sailed along geodesics (GeographicLib's direct problem), stops where
// the logger wanders a few metres, times where it was switched off. The
// positions are laid out exactly, so a test knows what the track did
// without asking the code under test.

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gridpin/track_point.h"

namespace gridpin::test {

class TrackMaker {
 public:
  TrackMaker(double lat, double lon, double time, double elevation = no_value)
      : lat_(lat), lon_(lon), time_(time), elevation_(elevation) {
    fix(0);
  }

  /// `seconds` heading `azimuth` (degrees from north) at `speed` m/s, a
  /// fix every `every` seconds, the elevation changing by `rise` m/s, the
  /// fixes wandering up to `wander` metres from where the logger is.
  TrackMaker& go(double azimuth, double speed, double seconds, double every = 1, double rise = 0, double wander = 0) {
    for (double t = every; t <= seconds + 1e-9; t += every) {
      double azi2 = 0;
      geod().Direct(lat_, lon_, azimuth, speed * every, lat_, lon_, azi2);
      // Along a geodesic the heading changes; keep to the line walked.
      azimuth = azi2;
      time_ += every;
      if (has_value(elevation_)) elevation_ += rise * every;
      fix(wander);
    }
    return *this;
  }

  /// Standing still for `seconds`, the fixes wandering up to `wander` m.
  TrackMaker& stay(double seconds, double wander) { return go(0, 0, seconds, 1, 0, wander); }

  /// The logger switched off for `seconds` while it is carried `metres`
  /// along `azimuth`: the next fix comes that much later, from there.
  TrackMaker& off(double seconds, double azimuth = 0, double metres = 0) {
    double azi2 = 0;
    geod().Direct(lat_, lon_, azimuth, metres, lat_, lon_, azi2);
    time_ += seconds;
    fix(0);
    return *this;
  }

  std::vector<TrackPoint> points;

  static const GeographicLib::Geodesic& geod() { return GeographicLib::Geodesic::WGS84(); }

 private:
  void fix(double wander) {
    TrackPoint p;
    p.lat = lat_;
    p.lon = lon_;
    p.time = time_;
    p.elevation = elevation_;
    if (wander > 0) {
      double azi2 = 0;
      geod().Direct(lat_, lon_, uniform() * 360, uniform() * wander, p.lat, p.lon, azi2);
    }
    points.push_back(p);
  }

  // A private generator: the same track on every machine.
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

  double lat_, lon_, time_, elevation_;
  std::uint64_t state_ = 12345;
};

/// The length of the path through `points` with a position, from
/// GeographicLib's inverse problem.
inline double path_length(const std::vector<TrackPoint>& points) {
  double total = 0;
  const TrackPoint* last = nullptr;
  for (const TrackPoint& p : points) {
    if (!p.positioned) continue;
    if (last) {
      double s12 = 0;
      TrackMaker::geod().Inverse(last->lat, last->lon, p.lat, p.lon, s12);
      total += s12;
    }
    last = &p;
  }
  return total;
}

}  // namespace gridpin::test
