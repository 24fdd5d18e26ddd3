// Time stamps as loggers write them, read without the locale and written
// back in UTC.

#include "gridpin/time_stamp.h"

#include <gtest/gtest.h>

#include <string>

using namespace gridpin;

namespace {

// A date field and a time field (or one field holding both when `date` is
// null) as the writer reads them, and the <when> text they give.
struct TimeCase {
  // Shown by SCOPED_TRACE when a row fails: all rows run through the same loop, so the failing
  // line alone would not tell which one it was.
  const char* name;
  const char* date;  // nullptr: `time` holds both
  // A whole stamp is read here even when a date field is given as well: the row with 2024/05/01
  // beside 2024-05-01T10:00:00Z gives one time, and its Z is obeyed.
  const char* time;
  // Settles dates that could be read more than one way: 04/05/2008 is 4 May under day_first, and
  // no time at all under year_first. A four-digit year in front is read as such even under
  // day_first, and dotted dates are day first unless month_first is set.
  DateOrder order;
  // Taken off the local time to reach UTC, so 120 turns 12:52:47 into 10:52:47. A Z or an offset
  // in the text wins over it, and unix times ignore it because they already count in UTC. A
  // spreadsheet's serial day is local time and does use it.
  int zone;  // minutes east of UTC
  // Fraction digits of a second come back as written, so .000 stays .000, and the unix
  // milliseconds 1209905567250 end in .250. Ten fraction digits give no time rather than being cut
  // short.
  const char* when;  // "" for no time
};

const TimeCase time_cases[] = {
    {"slashed", "2008/05/04", "12:52:47", DateOrder::year_first, 0, "2008-05-04T12:52:47Z"},
    {"dashed", "2008-05-04", "12:52:47", DateOrder::year_first, 0, "2008-05-04T12:52:47Z"},
    {"fraction kept as written", "2008/05/04", "12:52:47.000", DateOrder::year_first, 0, "2008-05-04T12:52:47.000Z"},
    {"nmea yymmdd hhmmss", "080504", "125247", DateOrder::year_first, 0, "2008-05-04T12:52:47Z"},
    {"spaces around", " 2008/05/04 ", " 12:52:47 ", DateOrder::year_first, 0, "2008-05-04T12:52:47Z"},
    {"local time to utc", "2008/05/04", "12:52:47", DateOrder::year_first, 120, "2008-05-04T10:52:47Z"},
    {"back over midnight and a year", "2024/01/01", "01:30:00", DateOrder::year_first, 120, "2023-12-31T23:30:00Z"},
    {"forward into a leap day", "2024/02/28", "23:30:00", DateOrder::year_first, -60, "2024-02-29T00:30:00Z"},
    {"half-hour zone", "2024/03/01", "00:10:00", DateOrder::year_first, 330, "2024-02-29T18:40:00Z"},
    {"a zone onto midnight keeps the day", "2024/03/01", "02:00:00", DateOrder::year_first, 120,
     "2024-03-01T00:00:00Z"},
    {"a minute before it goes back a day", "2024/03/01", "01:59:00", DateOrder::year_first, 120,
     "2024-02-29T23:59:00Z"},
    {"the last minute of a UTC day", "2023/12/31", "23:59:59", DateOrder::year_first, 0, "2023-12-31T23:59:59Z"},
    {"no year after 9999", "9999/12/31", "23:30:00", DateOrder::year_first, -60, ""},
    {"day first only when told", "04/05/2008", "12:00:00", DateOrder::year_first, 0, ""},
    {"day first", "04/05/2008", "12:00:00", DateOrder::day_first, 0, "2008-05-04T12:00:00Z"},
    {"month first", "05/04/2008", "12:00:00", DateOrder::month_first, 0, "2008-05-04T12:00:00Z"},
    {"year first read whatever the order", "2008/05/04", "12:00:00", DateOrder::day_first, 0, "2008-05-04T12:00:00Z"},
    {"iso with Z", nullptr, "2024-05-01T10:00:00Z", DateOrder::year_first, 120, "2024-05-01T10:00:00Z"},
    {"iso with offset beats the setting", nullptr, "2024-05-01T10:00:00+02:00", DateOrder::year_first, 0,
     "2024-05-01T08:00:00Z"},
    {"iso with compact offset", nullptr, "2024-05-01T10:00:00.5-0130", DateOrder::year_first, 0,
     "2024-05-01T11:30:00.5Z"},
    {"iso without offset takes the setting", nullptr, "2024-05-01T10:00:00", DateOrder::year_first, 60,
     "2024-05-01T09:00:00Z"},
    {"date and time with a space", nullptr, "2024/05/01 10:00:00", DateOrder::year_first, 0, "2024-05-01T10:00:00Z"},
    {"a time field holding the whole stamp", "2024/05/01", "2024-05-01T10:00:00Z", DateOrder::year_first, 0,
     "2024-05-01T10:00:00Z"},
    {"no date in a lone time", nullptr, "10:00:00", DateOrder::year_first, 0, ""},
    {"february 30", "2023/02/30", "10:00:00", DateOrder::year_first, 0, ""},
    {"not a leap year", "2023/02/29", "10:00:00", DateOrder::year_first, 0, ""},
    {"hour 24", "2023/02/01", "24:00:00", DateOrder::year_first, 0, ""},
    {"minute 60", "2023/02/01", "10:60:00", DateOrder::year_first, 0, ""},
    {"mixed separators", "2023-02/01", "10:00:00", DateOrder::year_first, 0, ""},
    {"one colon", "2023/02/01", "10:0000", DateOrder::year_first, 0, ""},
    {"empty", "", "", DateOrder::year_first, 0, ""},
    {"trailing junk", "2023/02/01", "10:00:00 pmx", DateOrder::year_first, 0, ""},
    // The forms other devices and spreadsheets write.
    {"minutes without seconds", "2023/02/01", "10:07", DateOrder::year_first, 0, "2023-02-01T10:07:00Z"},
    {"minutes and an offset", nullptr, "2023-02-01T10:07+01:00", DateOrder::year_first, 0, "2023-02-01T09:07:00Z"},
    {"four bare digits are no time", "2023/02/01", "1007", DateOrder::year_first, 0, ""},
    {"12-hour clock, afternoon", "2008/05/04", "01:52:47 PM", DateOrder::year_first, 0, "2008-05-04T13:52:47Z"},
    {"12-hour clock, one-digit hour", "2008/05/04", "1:52:47pm", DateOrder::year_first, 0, "2008-05-04T13:52:47Z"},
    {"12 AM is midnight", "2008/05/04", "12:05:00 am", DateOrder::year_first, 0, "2008-05-04T00:05:00Z"},
    {"12 PM is noon", "2008/05/04", "12:05 PM", DateOrder::year_first, 0, "2008-05-04T12:05:00Z"},
    {"no hour 13 on a 12-hour clock", "2008/05/04", "13:05:00 PM", DateOrder::year_first, 0, ""},
    {"one-digit hour only on a clock with colons", "2008/05/04", "15247", DateOrder::year_first, 0, ""},
    {"a spreadsheet's month-first stamp", nullptr, "5/4/2008 1:52:47 PM", DateOrder::month_first, 0,
     "2008-05-04T13:52:47Z"},
    {"dotted dates are day first", "04.05.2008", "12:00:00", DateOrder::year_first, 0, "2008-05-04T12:00:00Z"},
    {"dotted dates month first when told", "05.04.2008", "12:00:00", DateOrder::month_first, 0, "2008-05-04T12:00:00Z"},
    {"dotted year first", "2008.05.04", "12:00:00", DateOrder::year_first, 0, "2008-05-04T12:00:00Z"},
    {"two-digit year with the order", "04/05/08", "12:00:00", DateOrder::day_first, 0, "2008-05-04T12:00:00Z"},
    {"two-digit year dotted", "4.5.08", "12:00:00", DateOrder::year_first, 0, "2008-05-04T12:00:00Z"},
    {"two-digit year not guessed", "04/05/08", "12:00:00", DateOrder::year_first, 0, ""},
    {"dashed day first with the order", "04-05-2008", "12:00:00", DateOrder::day_first, 0, "2008-05-04T12:00:00Z"},
    {"unix seconds", nullptr, "1209905567", DateOrder::year_first, 120, "2008-05-04T12:52:47Z"},
    {"unix seconds with a fraction", nullptr, "1209905567.25", DateOrder::year_first, 0, "2008-05-04T12:52:47.25Z"},
    {"unix milliseconds", nullptr, "1209905567250", DateOrder::year_first, 0, "2008-05-04T12:52:47.250Z"},
    {"eight digits are no unix time", nullptr, "12099055", DateOrder::year_first, 0, ""},
    {"spreadsheet serial day", nullptr, "39572.536655", DateOrder::year_first, 0, "2008-05-04T12:52:47Z"},
    {"serial day in local time", nullptr, "39572.5", DateOrder::year_first, 120, "2008-05-04T10:00:00Z"},
    {"serial day without a fraction", nullptr, "39572", DateOrder::year_first, 0, "2008-05-04T00:00:00Z"},
    {"six whole digits are no serial day", nullptr, "123519", DateOrder::year_first, 0, ""},
    {"a time of day with no date", nullptr, "12:35:19", DateOrder::year_first, 0, ""},
    {"ten fraction digits", "2023/02/01", "10:00:00.0123456789", DateOrder::year_first, 0, ""},
    {"a dot with no digits", "2023/02/01", "10:00:00.", DateOrder::year_first, 0, ""},
    {"signed digits are no date", "+123/05/01", "10:00:00", DateOrder::year_first, 0, ""},
};

}  // namespace

TEST(TimeStamp, ReadsTheLoggersFormsAndWritesUtc) {
  for (const TimeCase& c : time_cases) {
    SCOPED_TRACE(c.name);
    // A null pointer must become nullopt here, since building a string_view from null is
    // undefined. The row with two empty strings is a different input: a date field that is present
    // but blank.
    const std::optional<std::string_view> date = c.date ? std::optional<std::string_view>(c.date) : std::nullopt;
    // Left uninitialised, so nothing past the count that record_time returns may be read, and no
    // terminating zero is relied on.
    char out[max_utc_text];
    const std::size_t n = record_time(date, c.time, c.order, c.zone, out);
    // A count of 0 makes an empty string, which equals the "" of the rows without a time, so both
    // outcomes go through one check. EXPECT lets the later rows run after a failure.
    EXPECT_EQ(std::string(out, n), c.when);
  }
}

// A zone is a capital Z, or a sign with two hour digits and optional minutes, with or without a
// colon. -05:30 gives -(5 * 60 + 30) = -330 and +0545 gives 345. The range ends at 14 hours: +14
// is 840, while +14:01 is refused.
TEST(TimeStamp, ReadsZones) {
  struct Case {
    const char* text;
    // Empty when the text is no zone. That has to stay apart from 0, which Z and -00:00 give.
    std::optional<int> minutes;
  };
  const Case cases[] = {{"Z", 0},       {"+02:00", 120}, {"-05:30", -330}, {"+0545", 345}, {"+14", 840},
                        {"+14:01", {}}, {"+15:00", {}},  {"02:00", {}},    {"+2:00", {}},  {"+02:60", {}},
                        {"z", {}},      {"", {}},        {"+02:00 ", {}},  {"-00:00", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing optionals checks presence and value together, so a refused text cannot pass for
    // UTC.
    EXPECT_EQ(read_zone(c.text), c.minutes);
  }
}

// With nothing asked for, known names are looked up in any case, and a date and time pair comes
// before a lone field. Names the user gives are matched exactly.
TEST(TimeStamp, FindsTheTimeFields) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    // Empty to search by known names, "none" to use no time at all, one name for a field holding
    // the whole stamp, or two names with a comma, the date before the time.
    const char* wanted;
    // Counted from 0 in the header, or no_position when there is no such field.
    position_t date, time;
  };
  // Named fields are all or nothing: asking for "D,T" of a header with D and TIME finds neither,
  // so D is not kept alone and TIME does not stand in for T.
  const Case cases[] = {
      {"date and time", {"INDEX", "DATE", "TIME", "LAT"}, "", 1, 2},
      {"any case", {"date", "Time"}, "", 0, 1},
      {"utc pair before a lone utc", {"UTC", "UTC DATE", "UTC TIME"}, "", 1, 2},
      {"local pair", {"LOCAL TIME", "LOCAL DATE"}, "", 1, 0},
      {"timestamp", {"LAT", "TIMESTAMP"}, "", no_position, 1},
      {"datetime", {"DATETIME"}, "", no_position, 0},
      {"a lone time field", {"LAT", "TIME"}, "", no_position, 1},
      {"none found", {"LAT", "LON", "WHEN"}, "", no_position, no_position},
      {"none wanted", {"DATE", "TIME"}, "none", no_position, no_position},
      {"one named field", {"WHEN", "DATE", "TIME"}, "WHEN", no_position, 0},
      {"two named fields", {"D", "T", "DATE", "TIME"}, "D,T", 0, 1},
      {"named exactly", {"when"}, "WHEN", no_position, no_position},
      {"a named field missing", {"D", "TIME"}, "D,T", no_position, no_position},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeColumns t = find_time_columns(c.header, c.wanted);
    // The date is checked even where only a time is found: it must be no_position then.
    EXPECT_EQ(t.date, c.date);
    EXPECT_EQ(t.time, c.time);
  }
}
