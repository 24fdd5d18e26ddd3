#pragma once
// Dates and times as GPS loggers write them, read without the locale and
// written back as the UTC form KML's <when> takes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/state.h"

namespace gridpin {

/// A date and a time of day as a field gave them. The fraction of a second
/// is kept as its digits, so it is written back exactly as the file had it.
struct CivilTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  char fraction[9] = {};
  int fraction_digits = 0;
  /// The text named its own offset ("Z", "+02:00"); otherwise the time
  /// zone setting says what the logger wrote.
  bool has_zone = false;
  int zone_minutes = 0;
};

/// Reads a date: YYYY-MM-DD, YYYY/MM/DD, YYYY.MM.DD, YYMMDD (the year 20YY);
/// with `order` day_first or month_first also DD/MM/YYYY or MM/DD/YYYY
/// (or with "-"). Such a date is never guessed: with year_first it is no
/// date. A date with dots, DD.MM.YYYY, is day first unless `order` says
/// month first. Day and month may have one digit there, the year two (the
/// year 20YY). Sets the date of `t` only; false when the text is no valid
/// date.
bool read_date(std::string_view text, DateOrder order, CivilTime& t);

/// Reads a time of day: HH:MM:SS, HH:MM:SS.sss (up to 9 digits), HH:MM,
/// HHMMSS; "AM" or "PM" after it (either case, a space before it or not)
/// for a 12-hour clock, whose hour may have one digit; each with an
/// optional offset (read_zone). Sets the time of `t` only.
bool read_time_of_day(std::string_view text, CivilTime& t);

/// Reads a date and a time in one text: a date of read_date, "T" or one
/// space, a time of read_time_of_day (ISO 8601 "2024-05-01T10:00:00Z").
bool read_date_time(std::string_view text, DateOrder order, CivilTime& t);

/// Reads an offset from UTC: "Z", "+HH:MM", "-HH:MM", "+HHMM" or "+HH",
/// up to 14 hours; the minutes east of UTC.
std::optional<int> read_zone(std::string_view text);

/// Room write_utc needs.
inline constexpr std::size_t max_utc_text = 32;

/// Writes `t` moved to UTC ("YYYY-MM-DDThh:mm:ssZ", with ".fff..." when it
/// has a fraction) into `out` and returns its length. A time without an
/// offset of its own is taken to be `zone_minutes` east of UTC.
std::size_t write_utc(const CivilTime& t, int zone_minutes, char* out);

/// The fields a record's time comes from: `date` and `time`, or `time`
/// alone when one field holds both; none when time is no_position.
struct TimeColumns {
  position_t date = no_position;
  position_t time = no_position;
  bool any() const { return time != no_position; }
};

/// Finds the time fields in the header's names (compared in upper case):
/// with `wanted` empty the recognised ones — DATE and TIME, UTC DATE and
/// UTC TIME, LOCAL DATE and LOCAL TIME, else one field TIMESTAMP, DATETIME,
/// UTC or TIME; with "none" no fields; else one name (a field holding both)
/// or two names, date first, separated by a comma, matched exactly. A name
/// the header does not have gives no fields.
TimeColumns find_time_columns(const std::vector<std::string>& header, std::string_view wanted);

/// The time of one record: from its `date` and `time` fields, or from
/// `time` alone when one field holds both (no `date`); written by write_utc
/// into `out`. 0 when the fields give no time. A field holding both may
/// also hold a Unix time (seconds since 1970, 9 or 10 digits, or
/// milliseconds, 12 or 13 digits; in UTC) or a spreadsheet's serial day
/// (days since 1899-12-30 with five whole digits, the fraction the time of
/// day).
std::size_t record_time(std::optional<std::string_view> date, std::string_view time, DateOrder order, int zone_minutes,
                        char* out);

}  // namespace gridpin
