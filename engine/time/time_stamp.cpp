#include "gridpin/time_stamp.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "gridpin/ascii.h"

namespace gridpin {

namespace {

// Reads exactly `width` digits at `at`, moving past them.
bool digits(std::string_view s, std::size_t& at, std::size_t width, int& value) {
  if (at + width > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  value = v;
  at += width;
  return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

bool valid_date(int y, int m, int d) { return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m); }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the civil-from-days algorithms of H. Hinnant), so that moving a
// time to UTC carries over days, months and years.
long long days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Two digits at a time from a table: a track writes a time stamp for each
// of its records.
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value` in `width` digits, 2 or 4, with leading zeros: 0 to 99, or 0 to
// 9999, as every field of a written time is.
void put(char*& out, int value, int width) {
  if (width == 4) {
    std::memcpy(out, two_digits + 2 * (value / 100), 2);
    out += 2;
    value %= 100;
  }
  std::memcpy(out, two_digits + 2 * value, 2);
  out += 2;
}

// One or two digits at `at`, moving past them.
bool one_or_two_digits(std::string_view s, std::size_t& at, int& value) {
  return digits(s, at, 2, value) || digits(s, at, 1, value);
}

bool ascii_equal_upper(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != upper[i] && s[i] != upper[i] - 'A' + 'a') return false;
  return true;
}

// The time of day from `at` to the end of `s`: HH:MM:SS, HH:MM, HHMMSS,
// with a fraction after the seconds, "AM" or "PM" after it (a 12-hour
// clock, where the hour may have one digit), then an offset.
bool read_time_from(std::string_view s, std::size_t at, CivilTime& t) {
  int h = 0, mi = 0, sec = 0;
  const bool two = digits(s, at, 2, h);
  if (!two && !digits(s, at, 1, h)) return false;
  const bool colons = at < s.size() && s[at] == ':';
  if (!two && !colons) return false;
  if (colons) ++at;
  if (!digits(s, at, 2, mi)) return false;
  bool seconds = true;
  if (colons) {
    seconds = at < s.size() && s[at] == ':';
    if (seconds) ++at;
  }
  if (seconds && !digits(s, at, 2, sec)) return false;
  int n = 0;
  if (seconds && at < s.size() && s[at] == '.') {
    ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      if (n == 9) return false;
      t.fraction[n++] = s[at++];
    }
    if (n == 0) return false;
  }
  // A 12-hour clock: 12 AM is midnight, 12 PM noon.
  std::size_t meridiem = at;
  if (meridiem < s.size() && s[meridiem] == ' ') ++meridiem;
  if (meridiem + 2 <= s.size()) {
    const std::string_view letters = s.substr(meridiem, 2);
    const bool am = ascii_equal_upper(letters, "AM"), pm = ascii_equal_upper(letters, "PM");
    if (am || pm) {
      if (h < 1 || h > 12) return false;
      h = h % 12 + (pm ? 12 : 0);
      at = meridiem + 2;
    }
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  t.has_zone = false;
  if (at < s.size()) {
    auto zone = read_zone(s.substr(at));
    if (!zone) return false;
    t.has_zone = true;
    t.zone_minutes = *zone;
  }
  t.hour = h;
  t.minute = mi;
  t.second = sec;
  t.fraction_digits = n;
  return true;
}

// A date at the start of `s`; `at` is left just after it.
bool read_date_at(std::string_view s, DateOrder order, std::size_t& at, CivilTime& t) {
  int y = 0, m = 0, d = 0;
  std::size_t p = at;
  if (digits(s, p, 4, y) && p < s.size() && (s[p] == '-' || s[p] == '/' || s[p] == '.')) {
    const char sep = s[p++];
    if (!digits(s, p, 2, m) || p >= s.size() || s[p] != sep) return false;
    ++p;
    if (!digits(s, p, 2, d)) return false;
  } else {
    p = at;
    int a = 0, b = 0;
    if (!one_or_two_digits(s, p, a)) return false;
    if (p < s.size() && (s[p] == '/' || s[p] == '-' || s[p] == '.')) {
      const char sep = s[p++];
      // Day-first and month-first dates look alike: only the setting tells.
      // A date with dots is day first (04.05.2008) unless the setting says
      // month first.
      DateOrder read_as = order;
      if (sep == '.' && order == DateOrder::year_first) read_as = DateOrder::day_first;
      if (read_as == DateOrder::year_first) return false;
      if (!one_or_two_digits(s, p, b) || p >= s.size() || s[p] != sep) return false;
      ++p;
      // A year of two digits is 20YY, as in YYMMDD.
      if (!digits(s, p, 4, y)) {
        if (!digits(s, p, 2, y)) return false;
        y += 2000;
      }
      d = read_as == DateOrder::day_first ? a : b;
      m = read_as == DateOrder::day_first ? b : a;
    } else {
      // YYMMDD, as NMEA loggers write it.
      if (p != at + 2) return false;
      y = 2000 + a;
      if (!digits(s, p, 2, m) || !digits(s, p, 2, d)) return false;
    }
  }
  if (!valid_date(y, m, d)) return false;
  t.year = y;
  t.month = m;
  t.day = d;
  at = p;
  return true;
}

// The civil time `seconds` after 1970-01-01T00:00:00Z.
void civil_from_seconds(long long seconds, CivilTime& t) {
  long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const long long in_day = seconds - days * 86400;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.second = static_cast<int>(in_day % 60);
}

// Seconds since 1970 (9 or 10 digits, perhaps with a fraction) or
// milliseconds (12 or 13 digits): a Unix time, in UTC.
bool read_epoch(std::string_view s, CivilTime& t) {
  std::size_t whole = 0;
  while (whole < s.size() && s[whole] >= '0' && s[whole] <= '9') ++whole;
  const bool millis = whole == 12 || whole == 13;
  if (whole != 9 && whole != 10 && !millis) return false;
  long long value = 0;
  std::from_chars(s.data(), s.data() + whole, value);
  int n = 0;
  if (whole < s.size()) {
    if (millis || s[whole] != '.' || whole + 1 == s.size() || s.size() - whole - 1 > 9) return false;
    for (std::size_t i = whole + 1; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      t.fraction[n++] = s[i];
    }
  }
  if (millis) {
    const int ms = static_cast<int>(value % 1000);
    value /= 1000;
    t.fraction[0] = static_cast<char>('0' + ms / 100);
    t.fraction[1] = static_cast<char>('0' + ms / 10 % 10);
    t.fraction[2] = static_cast<char>('0' + ms % 10);
    n = 3;
  }
  civil_from_seconds(value, t);
  t.fraction_digits = n;
  t.has_zone = true;
  t.zone_minutes = 0;
  return true;
}

// A spreadsheet's serial day: days since 1899-12-30 (five whole digits,
// 1954 to 2118), the fraction the time of day, to the nearest second. Its
// clock is the file's own, as a time that names no offset.
bool read_serial_days(std::string_view s, CivilTime& t) {
  std::size_t whole = 0;
  while (whole < s.size() && s[whole] >= '0' && s[whole] <= '9') ++whole;
  if (whole != 5 || s[0] < '2' || s[0] > '7') return false;
  if (whole < s.size()) {
    if (s[whole] != '.' || whole + 1 == s.size()) return false;
    for (std::size_t i = whole + 1; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
  }
  double days = 0;
  std::from_chars(s.data(), s.data() + s.size(), days);
  const long long seconds = std::llround(days * 86400.0);
  civil_from_seconds(seconds + days_from_civil(1899, 12, 30) * 86400, t);
  t.fraction_digits = 0;
  t.has_zone = false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

position_t find_name(const std::vector<std::string>& header, std::string_view name, bool upper) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if ((upper ? ascii_upper(header[i]) : header[i]) == name) return static_cast<position_t>(i);
  return no_position;
}

// The recognised time fields, in the order they are looked for: a date and
// a time field, else one field that holds both.
struct TimeNames {
  std::string_view date;  // empty: `time` holds both
  std::string_view time;
};
constexpr TimeNames recognised_times[] = {
    {"DATE", "TIME"},  {"UTC DATE", "UTC TIME"}, {"LOCAL DATE", "LOCAL TIME"},
    {"", "TIMESTAMP"}, {"", "DATETIME"},         {"", "UTC"},
    {"", "TIME"},
};

}  // namespace

bool read_date(std::string_view text, DateOrder order, CivilTime& t) {
  text = trim(text);
  std::size_t at = 0;
  return read_date_at(text, order, at, t) && at == text.size();
}

bool read_time_of_day(std::string_view text, CivilTime& t) { return read_time_from(trim(text), 0, t); }

bool read_date_time(std::string_view text, DateOrder order, CivilTime& t) {
  text = trim(text);
  std::size_t at = 0;
  if (!read_date_at(text, order, at, t)) return false;
  if (at >= text.size() || (text[at] != 'T' && text[at] != ' ')) return false;
  return read_time_from(text, at + 1, t);
}

std::optional<int> read_zone(std::string_view s) {
  if (s == "Z") return 0;
  if (s.size() < 3 || (s[0] != '+' && s[0] != '-')) return std::nullopt;
  std::size_t at = 1;
  int h = 0, m = 0;
  if (!digits(s, at, 2, h)) return std::nullopt;
  if (at < s.size()) {
    if (s[at] == ':') ++at;
    if (!digits(s, at, 2, m) || at != s.size()) return std::nullopt;
  }
  if (h > 14 || m > 59 || h * 60 + m > 14 * 60) return std::nullopt;
  const int minutes = h * 60 + m;
  return s[0] == '-' ? -minutes : minutes;
}

std::size_t write_utc(const CivilTime& t, int zone_minutes, char* out) {
  const int zone = t.has_zone ? t.zone_minutes : zone_minutes;
  int in_day = t.hour * 60 + t.minute - zone;
  int y = t.year, m = t.month, d = t.day;
  // A time that stays on its own day in UTC (every time of a UTC log) keeps
  // its date as it is: the trip through a day count gives it back unchanged.
  if (in_day < 0 || in_day >= 1440 || !valid_date(y, m, d)) {
    const long long minutes = days_from_civil(t.year, t.month, t.day) * 1440 + in_day;
    const long long days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    in_day = static_cast<int>(minutes - days * 1440);
    civil_from_days(days, y, m, d);
  }
  char* p = out;
  if (y < 0 || y > 9999) return 0;
  put(p, y, 4);
  *p++ = '-';
  put(p, m, 2);
  *p++ = '-';
  put(p, d, 2);
  *p++ = 'T';
  put(p, in_day / 60, 2);
  *p++ = ':';
  put(p, in_day % 60, 2);
  *p++ = ':';
  put(p, t.second, 2);
  if (t.fraction_digits > 0) {
    *p++ = '.';
    for (int i = 0; i < t.fraction_digits; ++i) *p++ = t.fraction[i];
  }
  *p++ = 'Z';
  return static_cast<std::size_t>(p - out);
}

TimeColumns find_time_columns(const std::vector<std::string>& header, std::string_view wanted) {
  TimeColumns c;
  if (wanted == "none") return c;
  if (!wanted.empty()) {
    const std::size_t comma = wanted.find(',');
    if (comma == std::string_view::npos) {
      c.time = find_name(header, wanted, false);
      return c;
    }
    c.date = find_name(header, wanted.substr(0, comma), false);
    c.time = find_name(header, wanted.substr(comma + 1), false);
    if (c.date == no_position || c.time == no_position) c = TimeColumns();
    return c;
  }
  for (const TimeNames& names : recognised_times) {
    const position_t time = find_name(header, names.time, true);
    if (time == no_position) continue;
    if (names.date.empty()) {
      c.time = time;
      return c;
    }
    const position_t date = find_name(header, names.date, true);
    if (date == no_position) continue;
    c.date = date;
    c.time = time;
    return c;
  }
  return c;
}

std::size_t record_time(std::optional<std::string_view> date, std::string_view time, DateOrder order, int zone_minutes,
                        char* out) {
  CivilTime t;
  if (!date) {
    const std::string_view text = trim(time);
    if (!read_date_time(text, order, t) && !read_epoch(text, t) && !read_serial_days(text, t)) return 0;
  } else if (!read_date(*date, order, t) || !read_time_of_day(time, t)) {
    // Some loggers put the whole time stamp in their TIME field too.
    if (!read_date_time(time, order, t)) return 0;
  }
  return write_utc(t, zone_minutes, out);
}

}  // namespace gridpin
