/*
 * Decides where a log is cut into trips, reads durations and distances from text, and names a trip
 * by its times. starts_trip remembers the last time and day, so it must see each point once, in
 * log order. The two parsers share helpers that take a number or a run of letters off the front of
 * the text, and they return nothing for text they cannot read to its end.
 */
#include "gridpin/trips.h"

#include <cmath>

#include "gridpin/ascii.h"
#include "gridpin/number.h"
#include "gridpin/track_time.h"

namespace gridpin {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the number at the start of `s` (digits and at most one point),
// moving past it; no value when there is none.
std::optional<double> take_number(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
  const std::optional<double> v = parse_number(s.substr(0, n));
  s.remove_prefix(n);
  return v;
}

std::string_view take_letters(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= 'a' && s[n] <= 'z') || (s[n] >= 'A' && s[n] <= 'Z'))) ++n;
  const std::string_view letters = s.substr(0, n);
  s.remove_prefix(n);
  return letters;
}

struct Unit {
  std::string_view name;
  double size;
};

constexpr Unit time_units[] = {{"S", 1}, {"SEC", 1}, {"M", 60}, {"MIN", 60}, {"H", 3600}, {"D", 86400}};
constexpr Unit length_units[] = {{"M", 1}, {"KM", 1000}, {"MI", 1609.344}, {"FT", 0.3048}, {"NMI", 1852}};

template <std::size_t N>
std::optional<double> unit_size(std::string_view name, const Unit (&units)[N]) {
  const std::string upper = ascii_upper(name);
  for (const Unit& u : units)
    if (upper == u.name) return u.size;
  return std::nullopt;
}

// Zero is refused, and so is a result that overflowed to infinity.
std::optional<double> positive(double v) {
  if (std::isfinite(v) && v > 0) return v;
  return std::nullopt;
}

}  // namespace

bool TripSplitter::starts_trip(const TrackPoint& p, double step_metres) {
  bool start = trips_ == 0;
  if (rule_.gap_metres > 0 && step_metres > rule_.gap_metres) start = true;
  if (has_value(p.time)) {
    const bool after = has_value(last_time_);
    // A log whose clock jumps back has a gap as wide as one that jumps ahead.
    if (after && rule_.gap_seconds > 0 && std::fabs(p.time - last_time_) > rule_.gap_seconds) start = true;
    if (rule_.by_day) {
      const std::int64_t day = local_day(p.time, rule_.zone_minutes);
      if (after && day != last_day_) start = true;
      last_day_ = day;
    }
    // Points without a time leave last_time_ alone, so a gap is measured across them from the last
    // timed point.
    last_time_ = p.time;
  }
  if (start) ++trips_;
  return start;
}

std::optional<double> parse_duration(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  double total = 0;
  while (!s.empty()) {
    const std::optional<double> v = take_number(s);
    if (!v) return std::nullopt;
    s = trim(s);
    const std::optional<double> size = unit_size(take_letters(s), time_units);
    // A bare number ends here too, as no unit has an empty name: "90" is refused, while
    // parse_distance takes it as metres.
    if (!size) return std::nullopt;
    // Parts add up in any order: "1h 30min" is 3600 + 1800 = 5400.
    total += *v * *size;
    s = trim(s);
  }
  return positive(total);
}

std::optional<double> parse_distance(std::string_view text) {
  std::string_view s = trim(text);
  const std::optional<double> v = take_number(s);
  if (!v) return std::nullopt;
  s = trim(s);
  double size = 1;
  if (!s.empty()) {
    const std::optional<double> u = unit_size(take_letters(s), length_units);
    // Unlike a duration, a distance is one number and one unit: "5 km" gives 5000, but "5 km 200
    // m" leaves text over and is refused.
    if (!u || !s.empty()) return std::nullopt;
    size = *u;
  }
  return positive(*v * size);
}

std::string trip_name(double first_time, double last_time, int zone_minutes, count_t number) {
  std::string name;
  if (!has_value(first_time) || !has_value(last_time)) {
    name = "Trip ";
    append_integer(name, number);
    return name;
  }
  append_local_minute(name, first_time, zone_minutes, true);
  std::string end;
  const bool same_day = local_day(first_time, zone_minutes) == local_day(last_time, zone_minutes);
  append_local_minute(end, last_time, zone_minutes, !same_day);
  // end is just "HH:MM" here, shorter than name, so the subtraction cannot wrap. A trip that
  // starts and ends in the same minute gets that one time instead of a range.
  if (same_day && name.compare(name.size() - end.size(), end.size(), end) == 0) return name;
  name += "\xE2\x80\x93";  // an en dash, as between the ends of a range
  name += end;
  return name;
}

}  // namespace gridpin
