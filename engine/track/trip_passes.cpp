#include "gridpin/trip_passes.h"

#include <cmath>

namespace gridpin {

namespace {

ColourScale scale_for(ColourBy by, const TrackFacts& f) {
  if (by == ColourBy::speed) return ColourScale::speeds(0, has_value(f.top_speed) ? f.top_speed : 0);
  return ColourScale::elevations(f.lowest, f.highest);
}

}  // namespace

bool TripTracker::add(const TrackPoint& p, const GroundPoint& at) {
  const double step = p.positioned && placed_ ? geodesic_distance(last_, at) : no_value;
  const bool starts = splitter_.starts_trip(p, step);
  if (starts) {
    ended_ = meter_.facts();
    ended_first_value_ = first_value_;
    meter_ = FactsMeter();
    derived_.restart();
    first_value_ = no_value;
    in_trip_ = 0;
  }
  const double worked_out = derived_.next(p, at);
  speed_ = has_value(p.speed) ? p.speed : worked_out;
  elevation_ = p.elevation;
  meter_.add(p, starts ? no_value : step, speed_);
  if (p.positioned) {
    last_ = at;
    placed_ = true;
  }
  if (in_trip_++ > 0 && !has_value(first_value_)) first_value_ = colour_value();
  return starts;
}

double TripTracker::colour_value() const {
  switch (colour_by_) {
    case ColourBy::speed: return speed_;
    case ColourBy::elevation: return elevation_;
    case ColourBy::none:
    case ColourBy::trip: break;
  }
  return no_value;
}

TripDrawer::TripDrawer(ColourBy colour_by, const TrackFacts& facts, count_t trip, double first_colour_value,
                       double tolerance)
    : colour_by_(colour_by),
      scale_(scale_for(colour_by, facts)),
      cutter_(scale_.step_of(first_colour_value) < 0 ? 0 : scale_.step_of(first_colour_value)),
      trip_colour_(static_cast<int>((trip - 1) % static_cast<count_t>(trip_palette.size()))) {
  if (tolerance > 0) simplifier_.emplace(tolerance);
}

DrawStep TripDrawer::next(double lat, double lon, double colour_value) {
  DrawStep s;
  const bool by_value = colour_by_ == ColourBy::speed || colour_by_ == ColourBy::elevation;
  const bool placed = std::isfinite(lat) && std::isfinite(lon);
  s.colour = colour_by_ == ColourBy::trip ? trip_colour_ : -1;
  // A vertex whose position could not be read ends a stretch the
  // simplification may span: it stays, and so do the placed vertices on
  // either side of it. `stretch_` says whether the simplification has a
  // kept vertex to measure from.
  const auto anchor = [&](double at_lat, double at_lon) {
    if (!simplifier_) return;
    simplifier_->restart();
    simplifier_->offer(at_lat, at_lon);
  };
  if (vertices_ == 0) {
    s.first = true;
    if (by_value) s.colour = cutter_.current();
    if (placed) anchor(lat, lon);
    stretch_ = placed;
    must_ = false;
  } else if (by_value && cutter_.next(scale_.step_near(colour_value, cutter_.current()))) {
    // The run so far ends at the vertex before, which the new one starts
    // from: both keep it, whatever the simplification made of it.
    s.write_previous = !previous_written_;
    s.new_run = true;
    stretch_ = last_placed_;
    if (last_placed_) anchor(last_lat_, last_lon_);
    if (placed && stretch_) {
      if (simplifier_) simplifier_->offer(lat, lon);
      must_ = false;
    } else {
      if (placed) anchor(lat, lon);
      stretch_ = placed;
      must_ = true;
    }
  } else if (!placed) {
    s.write_previous = !previous_written_;
    stretch_ = false;
    must_ = true;
  } else if (!stretch_) {
    // The first placed vertex after one that is not: it stays, and the
    // simplification measures from it.
    s.write_previous = !previous_written_;
    anchor(lat, lon);
    stretch_ = true;
    must_ = true;
  } else if (must_ || !simplifier_) {
    s.write_previous = !previous_written_;
    if (simplifier_) simplifier_->offer(lat, lon);
    must_ = false;
  } else {
    s.write_previous = simplifier_->offer(lat, lon);
  }
  previous_written_ = s.first;
  ++vertices_;
  if (by_value) s.colour = cutter_.current();
  last_lat_ = lat;
  last_lon_ = lon;
  last_placed_ = placed;
  return s;
}

}  // namespace gridpin
