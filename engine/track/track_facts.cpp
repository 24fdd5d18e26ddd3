/*
 * Sums up a trip point by point and writes the sums as labelled text. FactsMeter::add takes points
 * in log order and keeps running totals, an open stretch since the last positioned and timed
 * point, and a reference elevation. facts() settles the climb on a copy, so it can be called
 * midway without disturbing the totals. fact_lines turns the result into text with units and
 * leaves out facts that have no value.
 */
#include "gridpin/track_facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gridpin/number.h"

namespace gridpin {

namespace {

void append_fixed(std::string& out, double value, int decimals) {
  // Rounded first, so that what rounds to zero is written without a "-".
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(value * scale) / scale;
  // -0.0 equals 0, so the assignment swaps it for a plain zero: -0.04 at one decimal gives "0.0".
  if (rounded == 0) rounded = 0;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

void append_two(std::string& out, std::int64_t v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

std::string clock_text(double seconds) {
  // Rounding before the split lets the carry through: 59.6 becomes 60 and reads 0:01:00, not
  // 0:00:60. Hours do not wrap at 24.
  const auto total = static_cast<std::int64_t>(std::llround(seconds));
  std::string out;
  append_integer(out, total / 3600);
  out += ':';
  append_two(out, total / 60 % 60);
  out += ':';
  append_two(out, total % 60);
  return out;
}

std::string with_unit(double value, int decimals, std::string_view unit) {
  std::string out;
  append_fixed(out, value, decimals);
  out += ' ';
  out += unit;
  return out;
}

}  // namespace

double TrackFacts::duration() const {
  if (!has_value(first_time) || !has_value(last_time)) return no_value;
  return std::max(0.0, last_time - first_time);
}

double TrackFacts::average_speed() const { return moving_time > 0 ? moving_distance / moving_time : no_value; }

void FactsMeter::add(const TrackPoint& p, double step_metres, double speed) {
  ++f_.points;
  if (has_value(step_metres)) {
    f_.distance += step_metres;
    stretch_metres_ += step_metres;
  }
  if (has_value(p.time)) {
    if (!has_value(f_.first_time)) f_.first_time = p.time;
    f_.last_time = p.time;
  }
  if (p.positioned && has_value(p.time)) {
    if (has_value(stretch_start_)) {
      const double seconds = p.time - stretch_start_;
      // Both the stretch's own speed and the speed at its end must reach a
      // walk: a parked logger's wander is fast over a second and slow over
      // its window; an hour's gap the logger passed switched off is slow as
      // a stretch, whatever speed it shows once it is on again.
      if (seconds > 0 && stretch_metres_ / seconds >= moving_speed && !(speed < moving_speed)) {
        f_.moving_time += seconds;
        f_.moving_distance += stretch_metres_;
      }
    }
    // Restarted whether or not the stretch counted, so the metres of a rest are not credited to
    // the next stretch. Points without a time leave the stretch open, and their steps are settled
    // at the next positioned point that has one.
    stretch_start_ = p.time;
    stretch_metres_ = 0;
  }
  if (has_value(speed) && !(f_.top_speed >= speed)) f_.top_speed = speed;
  if (has_value(p.elevation)) {
    const double e = p.elevation;
    if (!has_value(f_.lowest)) {
      f_.lowest = f_.highest = level_ = e;
    } else {
      f_.lowest = std::min(f_.lowest, e);
      f_.highest = std::max(f_.highest, e);
      // level_ moves only on a full climb_step, so small wobbles add nothing while slow gains
      // still build up. With a step of 5, elevations 100, 103, 98, 106 give one climb of 6.
      if (e - level_ >= climb_step) {
        f_.climb += e - level_;
        level_ = e;
      } else if (level_ - e >= climb_step) {
        f_.descent += level_ - e;
        level_ = e;
      }
    }
    last_elevation_ = e;
  }
}

TrackFacts FactsMeter::facts() const {
  TrackFacts f = f_;
  if (has_value(level_)) {
    // The remainder below a full step is added here, which makes climb minus descent equal the
    // last elevation minus the first. If the elevations above go on to 104, descent gains 2, and 6
    // - 2 = 104 - 100.
    const double rest = last_elevation_ - level_;
    if (rest > 0) f.climb += rest;
    if (rest < 0) f.descent -= rest;
  }
  return f;
}

std::vector<FactLine> fact_lines(const TrackFacts& f) {
  std::vector<FactLine> lines;
  lines.push_back({"Distance", with_unit(f.distance / 1000, 2, "km")});
  if (has_value(f.duration())) {
    lines.push_back({"Duration", clock_text(f.duration())});
    lines.push_back({"Moving time", clock_text(f.moving_time)});
  }
  if (has_value(f.average_speed())) lines.push_back({"Average speed", with_unit(f.average_speed() * 3.6, 1, "km/h")});
  if (has_value(f.top_speed)) lines.push_back({"Top speed", with_unit(f.top_speed * 3.6, 1, "km/h")});
  if (has_value(f.lowest)) {
    lines.push_back({"Lowest elevation", with_unit(f.lowest, 0, "m")});
    lines.push_back({"Highest elevation", with_unit(f.highest, 0, "m")});
    lines.push_back({"Climb", with_unit(f.climb, 0, "m")});
    lines.push_back({"Descent", with_unit(f.descent, 0, "m")});
  }
  std::string points;
  append_integer(points, f.points);
  lines.push_back({"Points", points});
  return lines;
}

}  // namespace gridpin
