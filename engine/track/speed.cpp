/*
 * Finds a speed column by its header name, reads its cells, and works out speeds from successive
 * fixes. read_speed takes a unit to fall back on, and a unit written in the cell wins over it.
 * Header names and cells look units up in the same table, and speeds come out in metres per
 * second. DerivedSpeed needs no column: it measures from the fixes it has stored, so points must
 * reach it in log order.
 */
#include "gridpin/speed.h"

#include "gridpin/ascii.h"
#include "gridpin/geodesy.h"
#include "gridpin/number.h"

namespace gridpin {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Whether `text` is `upper` in either letter case, ASCII only.
bool same_letters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

struct UnitName {
  std::string_view name;
  SpeedUnit unit;
};

constexpr UnitName unit_names[] = {
    {"KM/H", SpeedUnit::kmh},  {"KMH", SpeedUnit::kmh},    {"KPH", SpeedUnit::kmh},     {"KM/HR", SpeedUnit::kmh},
    {"KMPH", SpeedUnit::kmh},  {"MPH", SpeedUnit::mph},    {"MI/H", SpeedUnit::mph},    {"M/S", SpeedUnit::mps},
    {"MPS", SpeedUnit::mps},   {"M/SEC", SpeedUnit::mps},  {"KN", SpeedUnit::knots},    {"KT", SpeedUnit::knots},
    {"KTS", SpeedUnit::knots}, {"KNOT", SpeedUnit::knots}, {"KNOTS", SpeedUnit::knots},
};

struct SpeedName {
  std::string_view name;
  SpeedUnit unit;  // when the name says no other
};

// Longer names first, so that GROUND SPEED is not read as GROUND and a
// unit "SPEED".
constexpr SpeedName speed_names[] = {
    {"GROUND SPEED", SpeedUnit::kmh}, {"GROUNDSPEED", SpeedUnit::kmh}, {"VELOCITY", SpeedUnit::kmh},
    {"SPEED", SpeedUnit::kmh},        {"SPD", SpeedUnit::kmh},         {"SOG", SpeedUnit::knots},
};

// The unit after a speed field's name, "" included; false when the rest
// of the name is anything else (SPEED LIMIT is no speed of the log's).
bool name_unit(std::string_view rest, SpeedUnit& unit) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '_' || rest.front() == '-' || rest.front() == '.'))
    rest.remove_prefix(1);
  if (rest.empty()) return true;
  // One character cannot match both brackets, so rest holds at least two here and size() - 2 does
  // not wrap. "(KM/H)" becomes "KM/H".
  if ((rest.front() == '(' && rest.back() == ')') || (rest.front() == '[' && rest.back() == ']'))
    rest = trim(rest.substr(1, rest.size() - 2));
  return read_speed_unit(rest, unit);
}

}  // namespace

bool read_speed_unit(std::string_view text, SpeedUnit& unit) {
  const std::string_view t = trim(text);
  for (const UnitName& u : unit_names) {
    if (same_letters(t, u.name)) {
      unit = u.unit;
      return true;
    }
  }
  return false;
}

SpeedColumn find_speed_column(const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = ascii_upper(trim(header[i]));
    for (const SpeedName& s : speed_names) {
      if (name.compare(0, s.name.size(), s.name) != 0) continue;
      SpeedUnit unit = s.unit;
      // An unreadable remainder gives up this column only, and the search goes on with the next
      // one. SPEED LIMIT leaves "LIMIT", which is no unit.
      if (!name_unit(std::string_view(name).substr(s.name.size()), unit)) break;
      return SpeedColumn{static_cast<position_t>(i), unit};
    }
  }
  return SpeedColumn{};
}

double metres_per_second(double value, SpeedUnit unit) {
  switch (unit) {
    case SpeedUnit::kmh: return value / 3.6;
    case SpeedUnit::mph: return value * 0.44704;
    case SpeedUnit::mps: return value;
    case SpeedUnit::knots: return value * (1852.0 / 3600.0);
  }
  return value;
}

double read_speed(std::string_view text, SpeedUnit unit, bool decimal_comma) {
  const std::string_view s = trim(text);
  std::size_t n = 0;
  while (n < s.size() &&
         ((s[n] >= '0' && s[n] <= '9') || s[n] == '.' || s[n] == '+' || s[n] == '-' || (decimal_comma && s[n] == ',')))
    ++n;
  const std::optional<double> v = parse_number(s.substr(0, n), decimal_comma);
  if (!v || *v < 0) return no_value;
  const std::string_view rest = trim(s.substr(n));
  // unit is this call's own copy, so "10 mph" overrides the column's unit for this cell alone: 10
  // * 0.44704 = 4.4704.
  if (!rest.empty() && !read_speed_unit(rest, unit)) return no_value;
  return metres_per_second(*v, unit);
}

double DerivedSpeed::next(const TrackPoint& p, const GroundPoint& at) {
  if (!p.positioned || !has_value(p.time)) return no_value;
  // A clock that jumps back empties the window, so this point gets no speed and becomes the first
  // fix of a new window.
  if (count_ > 0 && p.time < ring_[(first_ + count_ - 1) % capacity].time) count_ = 0;
  // The window's start is the latest fix still a whole window before p.
  while (count_ >= 2 && ring_[(first_ + 1) % capacity].time <= p.time - speed_window_seconds) {
    first_ = (first_ + 1) % capacity;
    --count_;
  }
  double speed = no_value;
  if (count_ > 0) {
    const Fix& from = ring_[first_];
    const double seconds = p.time - from.time;
    if (seconds > 0) speed = geodesic_distance(from.at, at) / seconds;
  }
  // When the ring is full the next slot to write is first_ itself, so the oldest fix is given up
  // before the write. The point is stored only after its speed is taken, or it would be measured
  // against itself.
  if (count_ == capacity) {
    first_ = (first_ + 1) % capacity;
    --count_;
  }
  ring_[(first_ + count_) % capacity] = Fix{p.time, at};
  ++count_;
  return speed;
}

}  // namespace gridpin
