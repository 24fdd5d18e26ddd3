#pragma once
// Coordinates as loggers and spreadsheets write them, beyond the plain
// decimal: spaces around the number, a decimal comma, a hemisphere letter
// before or after it, degrees with minutes (and seconds). The writers only
// come here when a value is not a plain number, so a log of plain numbers
// never pays for it.

#include <string>
#include <string_view>

namespace gridpin {

enum class Axis { latitude, longitude };

/// True when `text` is a plain decimal exactly as it stands: an optional
/// "+" or "-", digits with an optional "." fraction (".5", "5."), nothing
/// else, no spaces. Such a value is written as it stands.
constexpr bool is_plain_number(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

/// What read_coordinate made of a value.
struct Coordinate {
  bool ok = false;  // false: no reading fits; the rest is meaningless
  /// A hemisphere letter was read ("N", "s", before or after the number).
  bool letter = false;
  /// Degrees with minutes, and perhaps seconds.
  bool sexagesimal = false;
  /// Where the sign came from the letter, the letter's sign; else the "-".
  bool negative = false;
  /// The value in signed decimal degrees.
  double value = 0;
  /// Decimal degrees only: the number as written, without sign, letter or
  /// spaces (a decimal comma still in it).
  std::string_view decimal;
  /// The value without the spaces around it.
  std::string_view trimmed;
};

/// Reads `text` as a coordinate of `axis`. Spaces may stand around the
/// value and between its parts. Forms, each with an optional "+" or "-":
///  - decimal degrees: 49.0733336;
///  - one hemisphere letter, either case, before or after: 49.07N, N49.07,
///    125.76W, w 125.76 (N/S on a latitude, E/W on a longitude; any other
///    letter gives no reading); the letter sets the sign of the absolute
///    value, as a direction column does;
///  - degrees, minutes and seconds: 49°04'24.0"N, 49 4 24.0 N, 49:04:24N;
///  - degrees and decimal minutes: 49°04.400'N, 49 04.400 N.
/// Marks: "°" or "º" after the degrees, "'", "’" or "′" after the minutes,
/// "\"", "''", "”" or "″" after the seconds, each optional; ":" or spaces
/// part the numbers. Degrees before minutes, and minutes before seconds,
/// are whole; minutes and seconds are below 60; with a letter or minutes
/// the degrees are at most 90 (latitude) or 180 (longitude).
/// With `decimal_comma`, a "," may stand for the decimal point (52,1234).
/// A plain decimal gives a reading too, without any range check.
Coordinate read_coordinate(std::string_view text, Axis axis, bool decimal_comma);

/// Reads `text` as NMEA writes a coordinate: degrees and decimal minutes
/// run together, ddmm.mmm for a latitude (4807.038 is 48°07.038'), dddmm.mmm
/// for a longitude (01131.000 is 11°31.000'), with 3 to 4 (latitude) or 3
/// to 5 (longitude) digits before the point; a sign, or a hemisphere
/// letter before or after, may go with it. Minutes below 60, the whole
/// within 90 or 180 degrees. The reading is sexagesimal.
Coordinate read_nmea(std::string_view text, Axis axis, bool decimal_comma);

/// Whether `text` is a plain decimal (is_plain_number) whose digits before
/// the point show it within the axis's range at a glance: at most one (a
/// latitude) or two (a longitude) of them, or two below 90, or three below
/// 180. Other values may still be in range; they need reading.
constexpr bool plainly_in_range(std::string_view text, Axis axis) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t first = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t whole = i - first;
  bool digits = whole > 0;
  if (i < n && text[i] == '.') {
    for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) digits = true;
  }
  if (i != n || !digits) return false;
  if (axis == Axis::latitude) return whole <= 1 || (whole == 2 && text[first] != '9');
  return whole <= 2 || (whole == 3 && (text[first] == '0' || (text[first] == '1' && text[first + 1] < '8')));
}

/// plainly_in_range for a value short_decimal_form gave (digits and at
/// most one point, no sign, the first digit not 0), without a scan: only
/// where its point stands, and its first two digits, count.
constexpr bool short_form_in_range(std::string_view t, Axis axis) {
  const std::size_t n = t.size();
  auto point_at = [&](std::size_t i) { return i == n || (i < n && t[i] == '.'); };
  if (axis == Axis::latitude) return point_at(1) || (point_at(2) && t[0] != '9');
  return point_at(1) || point_at(2) || (point_at(3) && t[0] == '1' && t[1] < '8');
}

/// What read_position made of a text holding a whole position.
struct Position {
  bool ok = false;
  Coordinate lat, lon;
};

/// Reads `text` as one position: a WKT point ("POINT (12.41 51.31)",
/// "POINT Z (x y z)", perhaps after "SRID=4326;"; x is the longitude), or a
/// latitude and a longitude in any form read_coordinate reads, parted by
/// ",", ";", spaces or nothing but their letters ("51.3117, 12.4131",
/// "N51 18.706 E12 24.795", "12.4E 51.3N"). Without letters the latitude
/// comes first, unless only the other order keeps both within range.
Position read_position(std::string_view text, bool decimal_comma);

/// Appends the number text form of the reading `c` (ok) with its sign set
/// to `negative`: decimal degrees keep their digits as written (at most 15
/// significant, "." for the point); degrees with minutes are worked out and
/// written with at most 15 significant digits.
void append_coordinate(std::string& out, const Coordinate& c, bool negative);

}  // namespace gridpin
