#include "gridpin/simplifier.h"

#include <GeographicLib/LocalCartesian.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gridpin {

namespace {

// Past this a segment is cut anyway: the touching plane's distances are
// then still good to a few centimetres.
constexpr double longest_segment = 20000;

// An angle brought into -pi..pi.
double wrapped(double a) {
  constexpr double pi = std::numbers::pi;
  while (a > pi) a -= 2 * pi;
  while (a < -pi) a += 2 * pi;
  return a;
}

}  // namespace

struct Simplifier::State {
  explicit State(double t) : tolerance(t) {}

  struct Vertex {
    double lat, lon;
    double x, y, distance;  // in the plane touching the ellipsoid at the anchor
  };

  double tolerance;
  GeographicLib::LocalCartesian plane;
  bool anchored = false;
  bool pending = false;
  Vertex last{};  // offered after the anchor and not yet decided
  // The directions from the anchor, relative to `base`, that keep every
  // vertex since it within the tolerance: from `low` to `high`.
  bool narrowed = false;
  double base = 0, low = 0, high = 0;
  // The farthest of those vertices from the anchor: a segment must reach
  // it, or its end would turn back short of it.
  double reach = 0;

  void anchor(double lat, double lon) {
    plane.Reset(lat, lon, 0);
    anchored = true;
    pending = false;
    narrowed = false;
    reach = 0;
  }

  Vertex measured(double lat, double lon) const {
    Vertex v{lat, lon, 0, 0, 0};
    double z = 0;
    plane.Forward(lat, lon, 0, v.x, v.y, z);
    v.distance = std::hypot(v.x, v.y);
    return v;
  }

  // The vertex stays within the tolerance of a segment from the anchor
  // whose direction lies within asin(tolerance / distance) of its own.
  void narrow(const Vertex& v) {
    if (v.distance <= tolerance) return;  // the anchor itself is close enough
    const double half = std::asin(tolerance / v.distance);
    const double direction = std::atan2(v.y, v.x);
    if (!narrowed) {
      narrowed = true;
      base = direction;
      low = -half;
      high = half;
    } else {
      const double at = wrapped(direction - base);
      low = std::max(low, at - half);
      high = std::min(high, at + half);
    }
    reach = std::max(reach, v.distance);
  }

  bool ends_segment(const Vertex& v) const {
    if (v.distance > longest_segment) return false;
    if (!narrowed) return true;
    if (v.distance < reach || low > high) return false;
    const double at = wrapped(std::atan2(v.y, v.x) - base);
    return at >= low && at <= high;
  }
};

Simplifier::Simplifier(double tolerance) : s_(std::make_unique<State>(tolerance)) {}
Simplifier::~Simplifier() = default;
Simplifier::Simplifier(Simplifier&&) noexcept = default;
Simplifier& Simplifier::operator=(Simplifier&&) noexcept = default;

void Simplifier::restart() { s_->anchored = false; }

bool Simplifier::offer(double lat, double lon) {
  State& s = *s_;
  if (!s.anchored) {
    s.anchor(lat, lon);
    return false;
  }
  const State::Vertex v = s.measured(lat, lon);
  if (!s.pending) {
    s.last = v;
    s.pending = true;
    return false;
  }
  s.narrow(s.last);
  if (s.ends_segment(v)) {
    s.last = v;  // the vertex before it is dropped
    return false;
  }
  // The vertex before stays and the next segment starts there.
  const State::Vertex kept = s.last;
  s.anchor(kept.lat, kept.lon);
  s.last = s.measured(lat, lon);
  s.pending = true;
  return true;
}

}  // namespace gridpin
