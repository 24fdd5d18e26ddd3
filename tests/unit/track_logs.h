#pragma once
// Real-shaped tracks for the track calculations' tests: legs walked, driven
// or sailed along geodesics (GeographicLib's direct problem), stops where
// the logger wanders a few metres, times where it was switched off. The
// positions are laid out exactly, so a test knows what the track did
// without asking the code under test. The real logs are read here too.

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gridpin/speed.h"
#include "gridpin/time_stamp.h"
#include "gridpin/track_point.h"
#include "gridpin/track_time.h"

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

/// The geodesic distance between two points.
inline double metres(const TrackPoint& a, const TrackPoint& b) {
  double s12 = 0;
  TrackMaker::geod().Inverse(a.lat, a.lon, b.lat, b.lon, s12);
  return s12;
}

// The distance from `p` to the geodesic from `a` to `b`: the nearest of
// 16 points along it, then narrowed down by thirds.
inline double to_segment(const TrackPoint& p, const TrackPoint& a, const TrackPoint& b) {
  const GeographicLib::GeodesicLine line = TrackMaker::geod().InverseLine(a.lat, a.lon, b.lat, b.lon);
  const double length = line.Distance();
  const auto at = [&](double s) {
    TrackPoint q;
    line.Position(s, q.lat, q.lon);
    return metres(p, q);
  };
  constexpr int samples = 16;
  int best = 0;
  double nearest = at(0);
  for (int i = 1; i <= samples; ++i) {
    const double d = at(length * i / samples);
    if (d < nearest) {
      nearest = d;
      best = i;
    }
  }
  double lo = length * std::max(0, best - 1) / samples, hi = length * std::min(samples, best + 1) / samples;
  for (int i = 0; i < 40; ++i) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (at(m1) < at(m2)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  return std::min(nearest, at((lo + hi) / 2));
}

/// A logger's export (the real logs' layout: LATITUDE, N/S, LONGITUDE,
/// E/W, HEIGHT, DATE, TIME, SPEED in km/h): each record as a track point,
/// its position signed by its direction letters.
inline std::vector<TrackPoint> read_log(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream header(line);
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const std::size_t lat = column("LATITUDE"), ns = column("N/S"), lon = column("LONGITUDE"), ew = column("E/W"),
                    height = column("HEIGHT"), date = column("DATE"), time = column("TIME"), speed = column("SPEED");
  std::vector<TrackPoint> points;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    if (f.size() <= std::max({lat, ns, lon, ew, height, date, time, speed})) continue;
    TrackPoint p;
    p.lat = std::stod(f[lat]) * (f[ns] == "S" ? -1 : 1);
    p.lon = std::stod(f[lon]) * (f[ew] == "W" ? -1 : 1);
    p.elevation = std::stod(f[height]);
    CivilTime t;
    if (read_date(f[date], DateOrder::year_first, t) && read_time_of_day(f[time], t)) p.time = utc_seconds(t, 0);
    p.speed = read_speed(f[speed], SpeedUnit::kmh, false);
    points.push_back(p);
  }
  return points;
}

}  // namespace gridpin::test
