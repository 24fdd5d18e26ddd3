/*
 * Turns a range of values into a few equal steps of round width and gives each a palette colour.
 * The constructor converts the ends to the shown unit and settles start, width and step count;
 * step_of and step_near apply the same conversion to a value, and colour and legend work from the
 * resulting step numbers. Nothing changes a scale's fields after that, so lookups need no
 * particular order.
 */
#include "gridpin/colour_scale.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gridpin/ascii.h"
#include "gridpin/number.h"

namespace gridpin {

namespace {

constexpr int most_steps = static_cast<int>(ordered_palette.size());

// Enough to keep a width of 0.1 from reading 0.3 as two widths and a bit.
constexpr double slack = 1e-9;

}  // namespace

const PaletteColour& trip_colour(count_t number) {
  const auto n = static_cast<count_t>(trip_palette.size());
  // Trip 8 gives 7 % 7 = 0, the first colour again.
  return trip_palette[static_cast<std::size_t>(((number - 1) % n + n) % n)];
}

ColourScale ColourScale::speeds(double low, double high) { return ColourScale(low, high, 3.6, "km/h"); }

ColourScale ColourScale::elevations(double low, double high) { return ColourScale(low, high, 1, "m"); }

ColourScale::ColourScale(double low, double high, double to_shown, std::string_view unit)
    : to_shown_(to_shown), unit_(unit) {
  double lo = low * to_shown, hi = high * to_shown;
  // One NaN or infinite end discards both, leaving a single step from 0 to 1.
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = 0;
  if (hi < lo) std::swap(lo, hi);
  const double wanted = (hi - lo) / most_steps;
  if (!(wanted > 0)) {
    // One value: one step, a whole unit wide, around it.
    width_ = 1;
    start_ = std::floor(lo);
    steps_ = 1;
    return;
  }
  static constexpr double mantissas[] = {1, 2, 2.5, 5};
  // Tries round widths upwards from the power of ten at or below the wanted width. For 9 to 58 m
  // that is 9.8: width 10 would start at 0 and need six steps, so 20 is taken, with three.
  for (double power = std::pow(10.0, std::floor(std::log10(wanted)));; power *= 10) {
    for (const double m : mantissas) {
      const double w = m * power;
      if (w < wanted * (1 - slack)) continue;
      const double start = std::floor(lo / w + slack) * w;
      const int steps = std::max(1, static_cast<int>(std::ceil((hi - start) / w - slack)));
      if (steps > most_steps) continue;
      width_ = w;
      start_ = start;
      steps_ = steps;
      return;
    }
  }
}

int ColourScale::step_of(double value) const {
  if (std::isnan(value)) return -1;
  const double at = std::floor((value * to_shown_ - start_) / width_ + slack);
  // Clamping happens while the number is still a double, because converting one too large for int
  // is undefined.
  if (!(at > 0)) return 0;
  return at >= steps_ ? steps_ - 1 : static_cast<int>(at);
}

int ColourScale::step_near(double value, int current) const {
  if (std::isnan(value)) return -1;
  if (current >= 0 && current < steps_) {
    // Position in widths, unrounded: with 5 km/h steps from 0, step 1 (5–10) is kept from 3.75 up
    // to 11.25.
    const double at = (value * to_shown_ - start_) / width_;
    // The ends reach as far as values go.
    const double low = current == 0 ? -INFINITY : current - 0.25,
                 high = current == steps_ - 1 ? INFINITY : current + 1.25;
    if (at >= low && at < high) return current;
  }
  return step_of(value);
}

const PaletteColour& ColourScale::colour(int step) const {
  if (steps_ <= 1 || step <= 0) return ordered_palette[0];
  if (step >= steps_ - 1) return ordered_palette[most_steps - 1];
  // With four steps, 1 and 2 land on 1.33 and 2.67, so palette entries 1 and 3.
  const long at = std::lround(static_cast<double>(step) * (most_steps - 1) / (steps_ - 1));
  return ordered_palette[static_cast<std::size_t>(at)];
}

std::vector<LegendEntry> ColourScale::legend() const {
  std::vector<LegendEntry> entries;
  // The start is a multiple of the width; counting in whole widths gives neighbouring ranges
  // exactly the same edge.
  const double first = std::round(start_ / width_);
  for (int i = 0; i < steps_; ++i) {
    std::string range;
    append_number(range, (first + i) * width_);
    range += "\xE2\x80\x93";  // an en dash
    append_number(range, (first + i + 1) * width_);
    range += ' ';
    range += unit_;
    entries.push_back({&colour(i), std::move(range)});
  }
  return entries;
}

// On false, `by` keeps its old value.
bool read_colour_by(std::string_view text, ColourBy& by) {
  static constexpr std::pair<std::string_view, ColourBy> names[] = {{"none", ColourBy::none},
                                                                    {"speed", ColourBy::speed},
                                                                    {"elevation", ColourBy::elevation},
                                                                    {"trip", ColourBy::trip}};
  const std::string lower = ascii_lower(text);
  for (const auto& [name, value] : names) {
    if (lower == name) {
      by = value;
      return true;
    }
  }
  return false;
}

}  // namespace gridpin
