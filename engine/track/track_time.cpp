/*
 * Converts calendar times to seconds since the Unix epoch and writes such seconds as text. The
 * seconds are in UTC: a zone's minutes are taken off on the way in and added on the way out.
 * Rounding down, not towards zero, keeps times before the epoch on the right day and minute.
 */
#include "gridpin/track_time.h"

#include <chrono>
#include <cmath>

namespace gridpin {

namespace {

void put(std::string& out, unsigned value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

double utc_seconds(const CivilTime& t, int zone_minutes) {
  using namespace std::chrono;
  const sys_days date{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
  // A zone written in the time itself wins over the caller's. 12:00 at +120 minutes is 10:00 UTC.
  const int zone = t.has_zone ? t.zone_minutes : zone_minutes;
  const double whole = static_cast<double>(date.time_since_epoch().count()) * 86400.0 + t.hour * 3600 + t.minute * 60 +
                       t.second - zone * 60;
  double fraction = 0, scale = 0.1;
  for (int i = 0; i < t.fraction_digits; ++i, scale /= 10) fraction += (t.fraction[i] - '0') * scale;
  return whole + fraction;
}

std::int64_t local_day(double seconds, int zone_minutes) {
  return static_cast<std::int64_t>(std::floor((seconds + zone_minutes * 60.0) / 86400.0));
}

void append_local_minute(std::string& out, double seconds, int zone_minutes, bool with_date) {
  using namespace std::chrono;
  const auto minutes = static_cast<std::int64_t>(std::floor((seconds + zone_minutes * 60.0) / 60.0));
  // Integer division rounds towards zero, so negative minutes are rounded down by hand: -1 gives
  // day -1 and in_day 1439, which is 23:59.
  const std::int64_t day_number = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  const auto in_day = static_cast<unsigned>(minutes - day_number * 1440);
  if (with_date) {
    const year_month_day date{sys_days{days{day_number}}};
    const int y = static_cast<int>(date.year());
    if (y < 0) out += '-';
    put(out, static_cast<unsigned>(y < 0 ? -y : y), 4);
    out += '-';
    put(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    put(out, static_cast<unsigned>(date.day()), 2);
    out += ' ';
  }
  put(out, in_day / 60, 2);
  out += ':';
  put(out, in_day % 60, 2);
}

void append_utc_second(std::string& out, double seconds) {
  const double whole = std::floor(seconds);
  append_local_minute(out, whole, 0, true);
  // The text ends in a space and "HH:MM", so the sixth character from the end is the space between
  // date and time.
  out[out.size() - 6] = 'T';
  out += ':';
  const auto second = static_cast<std::int64_t>(whole - std::floor(whole / 60) * 60);
  put(out, static_cast<unsigned>(second), 2);
  out += 'Z';
}

}  // namespace gridpin
