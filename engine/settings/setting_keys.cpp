/*
 * Ties the name of each setting to one function that reads its text into a Settings and one that
 * prints the current value back, all in a single constant table. For a line of a settings file,
 * the row is looked up by name, its take function gets the value, and its shown function gives the
 * text that warnings quote and that tells whether an empty value changed anything. Choices use one
 * array for both directions, so reading and printing agree. An unknown name is compared with the
 * whole table by edit distance to find the key for the hint. Nothing here keeps state of its own:
 * values live in the Settings passed in.
 */
#include "gridpin/setting_keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "gridpin/ascii.h"
#include "gridpin/colour_scale.h"
#include "gridpin/number.h"
#include "gridpin/settings.h"
#include "gridpin/time_stamp.h"
#include "gridpin/trips.h"

namespace gridpin {

namespace {

// How the kinds of value are taken. An empty value keeps what the setting
// had, for every key but ICON_FOLDER.

bool take_text(std::string& var, std::string_view value) {
  if (!value.empty()) var = value;
  return true;
}

// The result is tested for presence, not for its value, since 0 is a number like the others. Text
// that gives no number leaves `var` as it was and returns false, which the settings reader turns
// into a warning that the old value is kept.
bool take_int16(std::int16_t& var, std::string_view value) {
  if (value.empty()) return true;
  const auto v = to_int16(value);
  if (v) var = *v;
  return v.has_value();
}

// Choices in any letter case: "tab", "TAB" and "Tab" are one separator.
template <class T, std::size_t n>
bool take_choice(T& var, std::string_view value, const std::array<std::pair<std::string_view, T>, n>& choices) {
  if (value.empty()) return true;
  for (const auto& [text, choice] : choices) {
    if (ascii_iequal(value, text)) {
      var = choice;
      return true;
    }
  }
  // `var` is untouched on this path, so a refused word leaves the earlier choice in force.
  return false;
}

// The way back from take_choice, over the same array. It gives the array's own spelling, so a
// value typed as "TAB" is shown as "tab".
template <class T, std::size_t n>
std::string shown_choice(T var, const std::array<std::pair<std::string_view, T>, n>& choices) {
  for (const auto& [text, choice] : choices)
    if (var == choice) return std::string(text);
  return {};
}

constexpr std::array<std::pair<std::string_view, KmlForm>, 2> forms{{{"2.0", KmlForm::kml20}, {"2.2", KmlForm::kml22}}};
constexpr std::array<std::pair<std::string_view, bool>, 2> switches{{{"0", false}, {"1", true}}};
constexpr std::array<std::pair<std::string_view, DateOrder>, 3> date_orders{
    {{"YMD", DateOrder::year_first}, {"DMY", DateOrder::day_first}, {"MDY", DateOrder::month_first}}};
// '\0' stands for "auto" and is a real choice here, so code that gets a separator must not take it
// for a missing one.
constexpr std::array<std::pair<std::string_view, char>, 5> separators{
    {{",", ','}, {";", ';'}, {"tab", '\t'}, {"|", '|'}, {"auto", '\0'}}};

std::string shown_zone(int minutes) {
  if (minutes == 0) return "Z";
  // The sign is written from the whole offset and the parts from its absolute value, as -30 / 60
  // is 0 and would lose the minus. So -210 gives '-', then 3 and 30: "-03:30".
  const int m = std::abs(minutes);
  std::string text(1, minutes < 0 ? '-' : '+');
  for (int part : {m / 60, m % 60}) {
    // Only the sign is in the text at the first part, so the colon goes in before the minutes
    // alone.
    if (text.size() > 1) text += ':';
    // Two digits are written for each part, which holds for offsets under 100 hours.
    text += static_cast<char>('0' + part / 10);
    text += static_cast<char>('0' + part % 10);
  }
  return text;
}

// A length of time or a distance for a trip rule: "0" turns the rule off.
bool take_length(double& var, std::string_view value, std::optional<double> (*parse)(std::string_view)) {
  if (value.empty()) return true;
  // Zero is taken here as bare text, without a unit, and never reaches `parse`.
  if (value == "0") {
    var = 0;
    return true;
  }
  const std::optional<double> v = parse(value);
  if (v) var = *v;
  return v.has_value();
}

// A length in the largest unit that takes it whole: "30m", "2h", "90s".
std::string shown_duration(double seconds) {
  // A rule that is off is shown as empty text, so a setting given as "0" reads back as empty.
  if (seconds <= 0) return {};
  std::string text;
  // Larger units are tried first and one is used only when nothing is left over. 7200 seconds give
  // "2h", while 5400 leave 1800 over an hour and so give "90m", even when typed as "1h30m".
  for (const auto& [size, unit] : {std::pair{3600.0, 'h'}, std::pair{60.0, 'm'}}) {
    if (std::fmod(seconds, size) == 0) {
      append_number(text, seconds / size);
      return text + unit;
    }
  }
  append_number(text, seconds);
  return text + 's';
}

std::string shown_distance(double metres) {
  if (metres <= 0) return {};
  std::string text;
  // Kilometres are used only for whole ones: 2000 gives "2km", 1500 stays "1500m".
  if (std::fmod(metres, 1000) == 0) {
    append_number(text, metres / 1000);
    return text + "km";
  }
  append_number(text, metres);
  return text + 'm';
}

constexpr std::array<std::pair<std::string_view, ColourBy>, 4> colourings{{{"none", ColourBy::none},
                                                                           {"speed", ColourBy::speed},
                                                                           {"elevation", ColourBy::elevation},
                                                                           {"trip", ColourBy::trip}}};

// Every take function here returns false only when it refuses the value, and then leaves the
// setting alone; warnings say the old value is kept and rely on that. Row order matters too: among
// equally near keys, nearest_setting_key picks the earliest row.
constexpr SettingKey keys[] = {
    {"HDOP_FIELD", "a field name", "HDOP",
     "name of the precision field (upper case to match); any field ending in `HDOP` counts too",
     [](Settings& s, std::string_view v) { return take_text(s.hdop_field, v); },
     [](const Settings& s) { return s.hdop_field; }},
    {"HDOP_MAX", "a whole number from -32768 to 32767", "10", "records whose HDOP is greater are left out",
     [](Settings& s, std::string_view v) { return take_int16(s.hdop_max, v); },
     [](const Settings& s) { return std::to_string(s.hdop_max); }},
    {"POI_FIELD", "a field name", "RCR", "name of the point-of-interest field (upper case to match)",
     [](Settings& s, std::string_view v) { return take_text(s.poi_field, v); },
     [](const Settings& s) { return s.poi_field; }},
    {"POI_TYPE", "any text", "B",
     "in both mode only records whose point-of-interest field contains this text become points",
     [](Settings& s, std::string_view v) { return take_text(s.poi_type, v); },
     [](const Settings& s) { return s.poi_type; }},
    {"LINE_WIDTH", "a whole number from -32768 to 32767", "1", "path width",
     [](Settings& s, std::string_view v) { return take_int16(s.line_width, v); },
     [](const Settings& s) { return std::to_string(s.line_width); }},
    {"LINE_COLOR", "a colour, `AABBGGRR` in hex", "ff0000ff",
     "path colour, alpha-blue-green-red hex; stored upper-case",
     [](Settings& s, std::string_view v) {
       // A text that is no colour would go into every path as it stands.
       const bool colour = v.size() == 8 && std::all_of(v.begin(), v.end(), ascii_hex_digit);
       // Stored in the letter case given; apply_settings_text makes it upper-case after the last
       // line is read.
       if (colour) s.line_color = v;
       return v.empty() || colour;
     },
     [](const Settings& s) { return s.line_color; }},
    {"POI_INTERVAL", "a whole number from -32768 to 32767", "1",
     "in both mode a point is offered for every n-th record",
     [](Settings& s, std::string_view v) { return take_int16(s.poi_interval, v); },
     [](const Settings& s) { return std::to_string(s.poi_interval); }},
    {"ICON_FOLDER", "any text", "paddle", "folder put before each icon name; an empty value puts none",
     [](Settings& s, std::string_view v) {
       // Assigned even when empty, which clears the folder. The settings reader notices that the
       // shown text changed and still records the key as set by the file.
       s.ico_folder = v;
       return true;
     },
     [](const Settings& s) { return s.ico_folder; }},
    {"ICON_URL", "an address", "", "address put before each icon reference; a `/` is added when missing",
     [](Settings& s, std::string_view v) {
       // An empty value leaves the address alone rather than making it "/".
       if (!v.empty()) {
         s.ico_url = v;
         // back() needs a non-empty string, which the test above ensures. "icons" becomes
         // "icons/", and "icons/" stays as it is.
         if (s.ico_url.back() != '/') s.ico_url += '/';
       }
       return true;
     },
     [](const Settings& s) { return s.ico_url; }},
    {"CSV_SEPARATOR", "`,`, `;`, `tab`, `|` or `auto`", "auto", "field separator; with `auto` the header line chooses",
     [](Settings& s, std::string_view v) { return take_choice(s.csv_separator, v, separators); },
     [](const Settings& s) { return shown_choice(s.csv_separator, separators); }},
    {"KML_FORM", "`2.0` or `2.2`", "2.0",
     "`2.0`: the KML 2.0 document; `2.2`: OGC KML 2.2 with data fields, time stamps and shared styles",
     [](Settings& s, std::string_view v) { return take_choice(s.kml_form, v, forms); },
     [](const Settings& s) { return shown_choice(s.kml_form, forms); }},
    {"KMZ", "`0` or `1`", "0", "`1`: write a `.kmz` archive holding `doc.kml` and a picked icon image",
     [](Settings& s, std::string_view v) { return take_choice(s.kmz, v, switches); },
     [](const Settings& s) { return shown_choice(s.kmz, switches); }},
    {"TIME_FIELDS", "`none`, `FIELD` or `DATE_FIELD,TIME_FIELD`", "",
     "empty: the recognised time fields; `none`: no time; `FIELD` (date and time in one) or "
     "`DATE_FIELD,TIME_FIELD`",
     [](Settings& s, std::string_view v) { return take_text(s.time_fields, v); },
     [](const Settings& s) { return s.time_fields; }},
    {"TIME_ZONE", "`Z` or `±HH:MM`", "Z",
     "offset from UTC of times that name none (`+02:00` for a logger on local summer time in Central Europe)",
     [](Settings& s, std::string_view v) {
       if (v.empty()) return true;
       const auto zone = read_zone(v);
       // An offset of 0 minutes is a valid answer, so the test is whether there is a zone at all.
       if (zone) s.time_zone = *zone;
       return zone.has_value();
     },
     [](const Settings& s) { return shown_zone(s.time_zone); }},
    {"DATE_ORDER", "`YMD`, `DMY` or `MDY`", "YMD",
     "`DMY` or `MDY`: how `DD/MM/YYYY`-like dates are read; with `YMD` they are not read at all",
     [](Settings& s, std::string_view v) { return take_choice(s.date_order, v, date_orders); },
     [](const Settings& s) { return shown_choice(s.date_order, date_orders); }},
    {"SPLIT_GAP", "a length of time (`30m`, `2h`, `1h30m`) or `0`", "",
     "a path record further in time than this from the one before starts a new trip",
     [](Settings& s, std::string_view v) { return take_length(s.track.split_gap, v, parse_duration); },
     [](const Settings& s) { return shown_duration(s.track.split_gap); }},
    {"SPLIT_DAY", "`0` or `1`", "0", "`1`: a change of date (where `TIME_ZONE` says) starts a new trip",
     [](Settings& s, std::string_view v) { return take_choice(s.track.split_day, v, switches); },
     [](const Settings& s) { return shown_choice(s.track.split_day, switches); }},
    {"SPLIT_DISTANCE", "a distance (`1km`, `500m`, `0.5mi`) or `0`", "",
     "a path record further than this from the one before starts a new trip",
     [](Settings& s, std::string_view v) { return take_length(s.track.split_distance, v, parse_distance); },
     [](const Settings& s) { return shown_distance(s.track.split_distance); }},
    {"COLOUR_BY", "`none`, `speed`, `elevation` or `trip`", "none",
     "the path drawn in runs of one colour by speed or elevation, or each trip in a colour of its own",
     [](Settings& s, std::string_view v) { return take_choice(s.track.colour_by, v, colourings); },
     [](const Settings& s) { return shown_choice(s.track.colour_by, colourings); }},
    {"FACTS", "`0` or `1`", "0",
     "`1`: each trip's distance, times, speeds, elevations and points in its path's description",
     [](Settings& s, std::string_view v) { return take_choice(s.track.facts, v, switches); },
     [](const Settings& s) { return shown_choice(s.track.facts, switches); }},
    {"SIMPLIFY", "a distance in metres (`5`, `10m`) or `0`", "",
     "path vertices within this of the line through their neighbours are dropped (points stay)",
     [](Settings& s, std::string_view v) { return take_length(s.track.simplify, v, parse_distance); },
     [](const Settings& s) { return shown_distance(s.track.simplify); }},
    {"MAX_LINE_MIB", "a whole number from 1 to 32767", "64",
     "a longer line is left out and reported, a longer header line refused",
     [](Settings& s, std::string_view v) {
       if (v.empty()) return true;
       // Under a MiB a limit would refuse lines that fit one read block
       // anyway.
       const auto n = to_int16(v);
       // Presence is tested before the number is read. "0" and "-5" are numbers but below the
       // range, and 40000 does not fit 16 bits; all three are refused and the old limit stays.
       if (n && *n >= 1) s.max_line_mib = *n;
       return n && *n >= 1;
     },
     [](const Settings& s) { return std::to_string(s.max_line_mib); }},
    {"MAX_FIELDS", "a whole number from 1 to 2147483647", "1000000", "a header with more fields is refused",
     [](Settings& s, std::string_view v) {
       if (v.empty()) return true;
       const auto n = to_int32(v);
       if (n && *n >= 1) s.max_fields = *n;
       return n && *n >= 1;
     },
     [](const Settings& s) { return std::to_string(s.max_fields); }},
};

}  // namespace

std::optional<char> parse_separator(std::string_view text) {
  char sep = 0;
  // take_choice accepts empty text and leaves `sep` at 0, which would pass for "auto", so empty
  // text is turned away separately. "TAB" gives '\t'; "auto" gives an optional that does hold a
  // value, '\0'.
  if (!take_choice(sep, text, separators) || text.empty()) return std::nullopt;
  return sep;
}

std::span<const SettingKey> setting_keys() { return keys; }

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown name,
// which callers must test for.
const SettingKey* find_setting_key(std::string_view key) {
  for (const SettingKey& k : keys)
    if (ascii_iequal(k.key, key)) return &k;
  return nullptr;
}

namespace {

// Edits (a letter added, dropped or changed) that turn `a` into `b`, in
// any letter case, or `enough` when there are at least that many; both at
// most `longest` letters.
constexpr std::size_t longest = 16;
// `row` in edits has room for `longest` letters of `b`, so a longer key in the table stops the
// build here instead of overrunning it.
static_assert(std::all_of(std::begin(keys), std::end(keys),
                          [](const SettingKey& k) { return k.key.size() <= longest; }));
// Keeps one row of the edit-distance table: after step i, row[j] is the number of edits from the
// first i letters of `a` to the first j of `b`. For "KM" and "KMZ" the row goes 0 1 2 3, then 1 0
// 1 2, then 2 1 0 1, and the last cell gives 1.
std::size_t edits(std::string_view a, std::string_view b, std::size_t enough) {
  std::size_t row[longest + 1];
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The old cell up and to the left, saved because the row is overwritten in place.
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // Keeps or changes a letter; the two tests below try dropping one from `a` and adding one
      // from `b`.
      std::size_t best = diagonal + (ascii_upper(a[i - 1]) == ascii_upper(b[j - 1]) ? 0 : 1);
      if (above + 1 < best) best = above + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diagonal = above;
      if (best < least) least = best;
    }
    // No row's cells grow smaller further down: past `enough` edits the
    // answer no longer matters.
    if (least >= enough) return enough;
  }
  // This can exceed `enough` when another cell of the row was below it; the caller only asks
  // whether the result is less, so both count alike.
  return row[b.size()];
}

}  // namespace

const SettingKey& nearest_setting_key(std::string_view key) {
  // A name far longer than every key is near none of them: its start will
  // do, and keeps the work small whatever a line holds.
  key = key.substr(0, longest);
  const SettingKey* best = &keys[0];
  // Two names of at most 16 letters are never 17 edits apart, so this first count is exact and
  // gives the loop a true limit to beat.
  std::size_t fewest = edits(key, best->key, longest + 1);
  for (const SettingKey& k : keys) {
    // The best count so far is passed as the limit, so comparisons with worse keys can stop early.
    // The strict test keeps the earlier key on a tie.
    if (const std::size_t n = edits(key, k.key, fewest); n < fewest) {
      fewest = n;
      best = &k;
    }
  }
  return *best;
}

}  // namespace gridpin
