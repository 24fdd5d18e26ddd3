#include "gridpin/header.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "gridpin/ascii.h"
#include "gridpin/coordinate.h"
#include "gridpin/file_system.h"
#include "gridpin/number.h"
#include "gridpin/projection.h"
#include "gridpin/record_splitter.h"

namespace gridpin {

namespace {

enum class Role { lat, lon, elev, name, icon, lat_dir, lon_dir, hdop, rcr };
enum class Match {
  equals,  // the upper-cased field is the text
  with_hemisphere,  // ... is the text, one space or none, then "N/S" (lat) or "E/W" (lon)
  with_unit,  // ... is the text, perhaps followed by a unit: "(FT)", " (M)", "[M]", "_FT"
  equals_hdop,  // ... is the hdop_field setting
  ends_with,  // ... ends with the text
  equals_poi,  // ... is the poi_field setting
};

struct Recognised {
  std::string_view text;
  Role role;
  Match how;
};

// Walked in order for every field; each match overwrites, so the last field
// of the header that matches a role wins.
constexpr Recognised recognised[] = {
    {"LAT_DEC", Role::lat, Match::equals},
    {"LONG_DEC", Role::lon, Match::equals},
    {"LAT", Role::lat, Match::equals},
    {"LONG", Role::lon, Match::equals},
    {"LON", Role::lon, Match::equals},
    {"LATITUDE", Role::lat, Match::equals},
    {"LONGITUDE", Role::lon, Match::equals},
    {"LAT", Role::lat, Match::with_hemisphere},
    {"LATITUDE", Role::lat, Match::with_hemisphere},
    {"LON", Role::lon, Match::with_hemisphere},
    {"LONG", Role::lon, Match::with_hemisphere},
    {"LONGITUDE", Role::lon, Match::with_hemisphere},
    {"ELEVATION", Role::elev, Match::with_unit},
    {"HEIGHT", Role::elev, Match::with_unit},
    {"ALTITUDE", Role::elev, Match::with_unit},
    {"ALT", Role::elev, Match::with_unit},
    {"ELEV", Role::elev, Match::with_unit},
    {"ELE", Role::elev, Match::with_unit},
    {"NAME", Role::name, Match::equals},
    {"ICON", Role::icon, Match::equals},
    {"N/S", Role::lat_dir, Match::equals},
    {"E/W", Role::lon_dir, Match::equals},
    {"", Role::hdop, Match::equals_hdop},
    {"HDOP", Role::hdop, Match::ends_with},
    {"", Role::rcr, Match::equals_poi},
};

enum class Unit { none, metres, feet, not_a_unit };

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The unit written after an elevation name (upper case), if any.
Unit unit_of(std::string_view rest) {
  if (rest.empty()) return Unit::none;
  std::string_view unit;
  if (rest.front() == '_') {
    unit = rest.substr(1);
  } else {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.size() < 2 ||
        !((rest.front() == '(' && rest.back() == ')') || (rest.front() == '[' && rest.back() == ']')))
      return Unit::not_a_unit;
    unit = trim(rest.substr(1, rest.size() - 2));
  }
  for (std::string_view m : {"M", "METRE", "METRES", "METER", "METERS"})
    if (unit == m) return Unit::metres;
  for (std::string_view f : {"FT", "FEET", "FOOT"})
    if (unit == f) return Unit::feet;
  return Unit::not_a_unit;
}

position_t& position_of(HeaderInfo& s, Role role) {
  switch (role) {
    case Role::lat: return s.pos_lat;
    case Role::lon: return s.pos_lon;
    case Role::elev: return s.pos_elev;
    case Role::name: return s.pos_name;
    case Role::icon: return s.pos_icon;
    case Role::lat_dir: return s.pos_lat_dir;
    case Role::lon_dir: return s.pos_lon_dir;
    case Role::hdop: return s.pos_hdop;
    case Role::rcr: return s.pos_rcr;
  }
  return s.pos_rcr;
}

bool matches(const Recognised& r, std::string_view field, const Settings& s) {
  switch (r.how) {
    case Match::equals: return field == r.text;
    case Match::with_hemisphere: {
      if (!field.starts_with(r.text)) return false;
      std::string_view rest = field.substr(r.text.size());
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      return rest == (r.role == Role::lat ? "N/S" : "E/W");
    }
    case Match::with_unit: return field.starts_with(r.text) && unit_of(field.substr(r.text.size())) != Unit::not_a_unit;
    case Match::equals_hdop: return field == s.hdop_field;
    case Match::ends_with: return field.size() >= r.text.size() && field.ends_with(r.text);
    case Match::equals_poi: return field == s.poi_field;
  }
  return false;
}

bool contains(std::string_view haystack, std::string_view needle) {
  // An empty setting names no field; it must not match every header.
  return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

void set_positions(HeaderInfo& s, position_t value) {
  for (Role role :
       {Role::lat, Role::lon, Role::elev, Role::name, Role::icon, Role::lat_dir, Role::lon_dir, Role::hdop, Role::rcr})
    position_of(s, role) = value;
}

// Whether the header line quotes its names, as spreadsheets, pandas and R
// write them: some quote opens a name (starts the line or follows a
// separator, spaces aside). A quote inside a name, as in a"b", is then part
// of the name, as it has always been.
bool quotes_names(std::string_view line) {
  for (std::size_t q = line.find('"'); q != std::string_view::npos; q = line.find('"', q + 1)) {
    std::size_t p = q;
    while (p > 0 && line[p - 1] == ' ') --p;
    if (p == 0 || std::string_view(",;\t|").find(line[p - 1]) != std::string_view::npos) return true;
  }
  return false;
}

// Calls `each(c, separates)` for every character of `line`. When the line
// quotes its names, quotes are dropped where they pair: strictly in order,
// as in records, so only the last of an odd number stays, and a separator
// between a pair is no separator.
template <class Each>
void walk_quoted(std::string_view line, char separator, Each&& each) {
  const std::size_t paired =
      quotes_names(line) ? static_cast<std::size_t>(std::count(line.begin(), line.end(), '"')) & ~std::size_t{1} : 0;
  std::size_t seen = 0;
  bool inside = false;
  for (char c : line) {
    if (c == '"' && seen++ < paired) {
      inside = !inside;
      continue;
    }
    each(c, c == separator && !inside);
  }
}

}  // namespace

char choose_separator(std::string_view line, char setting) {
  if (setting != 0) return setting;
  for (char candidate : {',', ';', '\t', '|'}) {
    bool found = false;
    walk_quoted(line, candidate, [&](char, bool separates) { found |= separates; });
    if (found) return candidate;
  }
  return ',';
}

bool is_feet_elevation(std::string_view name) {
  const std::string field = ascii_upper(trim(name));
  for (const Recognised& r : recognised)
    if (r.how == Match::with_unit && field.starts_with(r.text) && unit_of(field.substr(r.text.size())) == Unit::feet)
      return true;
  return false;
}

HeaderInfo cleared_header() {
  HeaderInfo info;
  set_positions(info, no_position);
  return info;
}

HeaderInfo process_header(std::string_view csv, const Settings& settings) {
  HeaderInfo info;
  info.separator = choose_separator(csv, settings.csv_separator);
  while (!csv.empty() && csv.back() == info.separator) csv.remove_suffix(1);
  const std::string upper = ascii_upper(csv);
  info.csv_has_elev = contains(upper, "ELEVATION") || contains(upper, "HEIGHT");
  info.csv_has_dir = contains(upper, "N/S") || contains(upper, "E/W");
  info.csv_has_hdop = contains(upper, settings.hdop_field);
  info.csv_has_rcr = contains(upper, settings.poi_field);

  if (!csv.empty()) {
    info.header.emplace_back();
    walk_quoted(csv, info.separator, [&](char c, bool separates) {
      if (separates) {
        info.header.emplace_back();
      } else {
        info.header.back() += c;
      }
    });
  }

  set_positions(info, no_position);
  for (std::size_t i = 0; i < info.header.size(); ++i) {
    const std::string field = ascii_upper(trim(info.header[i]));
    for (const Recognised& r : recognised)
      if (matches(r, field, settings)) position_of(info, r.role) = static_cast<position_t>(i);
  }
  // An elevation known by another name (ALTITUDE, ALT(FT)) is an elevation
  // field all the same.
  info.csv_has_elev |= info.pos_elev != no_position;
  info.header_item_count = static_cast<count_t>(info.header.size());
  return info;
}

namespace {

// How many sample lines the hint looks at, and how many data lines the
// analysis of the values reads.
constexpr int hint_lines = 10;
constexpr int sample_lines = 20;
constexpr std::size_t sample_line_bytes = 1 << 20;

// NMEA's degrees and minutes: `whole` digits before a point, the last two
// of them minutes below 60, then at least one more digit.
bool nmea_form(std::string_view value, std::size_t whole) {
  std::size_t i = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
  if (i != whole || i + 1 >= value.size() || value[i] != '.' || value[whole - 2] > '5') return false;
  for (++i; i < value.size(); ++i)
    if (value[i] < '0' || value[i] > '9') return false;
  return true;
}

bool looks_like_number(std::string_view value, bool decimal_comma) {
  return parse_number(value, decimal_comma) || read_coordinate(value, Axis::latitude, decimal_comma).ok ||
         read_coordinate(value, Axis::longitude, decimal_comma).ok;
}

// A value that reads as a coordinate and does not look like a count or a
// time of day: a fraction, a hemisphere letter, or minutes not parted by
// ":" (10:00:00 is more likely a time).
enum class Looks { no, maybe, yes };
Looks looks_like_coordinate(std::string_view value, bool decimal_comma) {
  for (Axis axis : {Axis::latitude, Axis::longitude}) {
    const Coordinate c = read_coordinate(value, axis, decimal_comma);
    if (!c.ok || std::fabs(c.value) > 180) continue;
    const bool fraction = c.decimal.find_first_of(".,") != std::string_view::npos;
    const bool minutes = c.sexagesimal && value.find(':') == std::string_view::npos;
    return c.letter || minutes || fraction ? Looks::yes : Looks::maybe;
  }
  return Looks::no;
}

// What one value says of a field that holds one axis's coordinates.
Looks looks_like_axis(std::string_view value, Axis axis, bool decimal_comma) {
  const Coordinate c = read_coordinate(value, axis, decimal_comma);
  if (!c.ok || std::fabs(c.value) > (axis == Axis::latitude ? 90 : 180)) return Looks::no;
  const bool fraction = c.decimal.find_first_of(".,") != std::string_view::npos;
  const bool minutes = c.sexagesimal && value.find(':') == std::string_view::npos;
  return c.letter || minutes || fraction ? Looks::yes : Looks::maybe;
}

std::string quoted_names(const HeaderInfo& info, const std::vector<std::size_t>& fields) {
  std::string s;
  for (std::size_t j : fields) s += (s.empty() ? "\"" : ", \"") + info.header[j] + "\"";
  return s;
}

}  // namespace

std::string coordinate_hint(const HeaderInfo& info, const std::vector<std::string>& data_lines) {
  if (info.pos_lat != no_position && info.pos_lon != no_position) return {};
  const bool decimal_comma = info.separator != ',';

  std::size_t numbers = 0, names = 0;
  for (const std::string& name : info.header) {
    if (trim(name).empty()) continue;
    ++names;
    numbers += looks_like_number(trim(name), decimal_comma);
  }
  if (numbers > 0 && 2 * numbers > names)
    return "The file seems to have no header line: its first line looks like data, not like field names. "
           "Add a first line that names the fields, such as lat and lon.";

  const std::size_t n = info.header.size();
  std::vector<Looks> seen(n, Looks::maybe);
  std::vector<bool> any(n, false);
  RecordSplitter records(info.header_item_count, info.separator);
  RecordFields fields;
  for (const std::string& line : data_lines) {
    records.reset(line);
    count_t count = 0;
    if (records.next(count, fields) != RecordSplitter::Line::record || count != info.header_item_count) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (trim(fields[j]).empty() || seen[j] == Looks::no) continue;
      const Looks looks = looks_like_coordinate(fields[j], decimal_comma);
      if (looks == Looks::no) {
        seen[j] = Looks::no;
      } else if (looks == Looks::yes) {
        any[j] = true;
      }
    }
  }
  std::vector<std::size_t> candidates;
  for (std::size_t j = 0; j < n; ++j) {
    const auto p = static_cast<position_t>(j);
    if (seen[j] != Looks::no && any[j] && p != info.pos_lat && p != info.pos_lon) candidates.push_back(j);
  }
  if (candidates.empty()) return {};
  return (candidates.size() == 1 ? "Latitude and longitude were not both recognised; this field looks like "
                                   "coordinates: "
                                 : "Latitude and longitude were not both recognised; these fields look like "
                                   "coordinates: ") +
         quoted_names(info, candidates) + ".";
}

void analyse_columns(HeaderInfo& info, const std::vector<std::string>& data_lines) {
  const std::size_t n = info.header.size();
  const bool decimal_comma = info.separator != ',';
  std::vector<ColumnLook> looks(n);
  std::vector<bool> seen(n, false), nmea_lat(n, true), nmea_lon(n, true), pos(n, true), numbers(n, true),
      zones(n, false);
  std::vector<Looks> lat(n, Looks::maybe), lon(n, Looks::maybe);
  RecordSplitter records(info.header_item_count, info.separator);
  RecordFields fields;
  auto add = [](Looks& so_far, Looks value) {
    if (so_far == Looks::no || value == Looks::no) {
      so_far = Looks::no;
    } else if (value == Looks::yes) {
      so_far = Looks::yes;
    }
  };
  for (const std::string& line : data_lines) {
    records.reset(line);
    count_t count = 0;
    if (records.next(count, fields) != RecordSplitter::Line::record || count != info.header_item_count) continue;
    for (std::size_t j = 0; j < n; ++j) {
      const std::string_view value = trim(fields[j]);
      if (value.empty()) continue;
      seen[j] = true;
      nmea_lat[j] = nmea_lat[j] && nmea_form(value, 4);
      nmea_lon[j] = nmea_lon[j] && nmea_form(value, 5);
      add(lat[j], looks_like_axis(value, Axis::latitude, decimal_comma));
      add(lon[j], looks_like_axis(value, Axis::longitude, decimal_comma));
      pos[j] = pos[j] && read_position(value, decimal_comma).ok;
      numbers[j] = numbers[j] && parse_number(value, decimal_comma).has_value();
      zones[j] = zones[j] || read_utm_zone(value).has_value();
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    looks[j].nmea_latitude = seen[j] && nmea_lat[j];
    looks[j].nmea_longitude = seen[j] && nmea_lon[j];
    looks[j].latitudes = seen[j] && lat[j] == Looks::yes;
    looks[j].longitudes = seen[j] && lon[j] == Looks::yes;
    looks[j].positions = seen[j] && pos[j];
    looks[j].numbers = seen[j] && numbers[j];
    looks[j].utm_zones = seen[j] && zones[j];
  }
  info.columns = std::move(looks);
}

namespace {

// A name as the second look compares it: without the spaces and tabs
// around it, letters in lower case, the capitals of Latin-1 and of
// Cyrillic included (a Windows-1252 file's "LÄNGE" reaches here as UTF-8).
std::string folded(std::string_view name) {
  const std::string_view t = trim(name);
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    const auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
    if (c >= 'A' && c <= 'Z') {
      s += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {  // À to Þ, not ×
      s += static_cast<char>(c);
      s += static_cast<char>(next + 0x20);
      ++i;
    } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А to П
      s += static_cast<char>(0xD0);
      s += static_cast<char>(next + 0x20);
      ++i;
    } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р to Я
      s += static_cast<char>(0xD1);
      s += static_cast<char>(next - 0x20);
      ++i;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// The words of a name: runs of letters and digits (any byte past ASCII
// counts as a letter), and a capital after a small letter starts a word
// ("startLat"); each folded.
std::vector<std::string> words(std::string_view name) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(folded(word));
    word.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
    if (!alnum) {
      flush();
      continue;
    }
    if (c >= 'A' && c <= 'Z' && i > 0 && name[i - 1] >= 'a' && name[i - 1] <= 'z') flush();
    word += static_cast<char>(c);
  }
  flush();
  return out;
}

template <std::size_t N>
bool one_of(const std::string& s, const std::string_view (&names)[N]) {
  for (std::string_view n : names)
    if (s == n) return true;
  return false;
}

// Names of a latitude and of a longitude, folded, beyond the table's.
constexpr std::string_view latitude_names[] = {
    "@lat", "breite", "breitengrad", "latitud", "latitudine", "\xD1\x88\xD0\xB8\xD1\x80\xD0\xBE\xD1\x82\xD0\xB0"};
constexpr std::string_view longitude_names[] = {
    "lng",         "@lon",
    "@lng",        "l\xC3\xA4nge",
    "laenge",      "l\xC3\xA4ngengrad",
    "laengengrad", "longitud",
    "longitudine", "\xD0\xB4\xD0\xBE\xD0\xBB\xD0\xB3\xD0\xBE\xD1\x82\xD0\xB0"};
// Words that make a name a latitude's or a longitude's.
constexpr std::string_view latitude_words[] = {"lat", "latitude", "latitud", "latitudine", "breite"};
constexpr std::string_view longitude_words[] = {"lon",      "lng",         "long",         "longitude",
                                                "longitud", "longitudine", "l\xC3\xA4nge", "laenge"};
// Words that make such a name something else: a part of the coordinate,
// its hemisphere, its error.
constexpr std::string_view other_words[] = {"min",     "mins", "minute",    "minutes", "sec",  "secs",       "second",
                                            "seconds", "dir",  "direction", "ref",     "hemi", "hemisphere", "err",
                                            "error",   "acc",  "accuracy",  "std",     "sd",   "delta"};
// Names of a map grid's easting and northing, folded, and of a UTM zone.
constexpr std::string_view easting_names[] = {"easting", "east",  "utm easting", "utm_easting",
                                              "utm_e",   "utm e", "rechtswert",  "e"};
constexpr std::string_view northing_names[] = {"northing", "north", "utm northing", "utm_northing",
                                               "utm_n",    "utm n", "hochwert",     "n"};
constexpr std::string_view zone_names[] = {"utm zone", "utm_zone", "utmzone", "zone", "utm"};

// The first word of an x or a y that stands for a longitude or latitude.
constexpr std::string_view xy_words[] = {"geom",     "geometry", "point",    "coord",  "coords", "pos",
                                         "position", "location", "centroid", "center", "centre", "wgs84"};

enum class Tier { name, word, glued, xy };

// Whether field `name` names the axis at `tier`; `values` what the first
// lines hold for it.
bool names_axis(std::string_view name, Axis axis, Tier tier) {
  const bool lat = axis == Axis::latitude;
  switch (tier) {
    case Tier::name: return lat ? one_of(folded(name), latitude_names) : one_of(folded(name), longitude_names);
    case Tier::word: {
      const std::vector<std::string> w = words(name);
      bool axis_word = false;
      for (const std::string& word : w) {
        if (one_of(word, other_words)) return false;
        axis_word |= lat ? one_of(word, latitude_words) : one_of(word, longitude_words);
      }
      return axis_word && w.size() > 1;
    }
    case Tier::glued: {
      const std::vector<std::string> w = words(name);
      if (w.size() != 1 || w[0].size() != 4) return false;
      const std::string_view rest = std::string_view(w[0]).substr(1);
      return w[0][0] >= 'a' && w[0][0] <= 'z' && (lat ? rest == "lat" : rest == "lon" || rest == "lng");
    }
    case Tier::xy: {
      const std::vector<std::string> w = words(name);
      const char* xy = lat ? "y" : "x";
      if (w.size() == 1) return w[0] == xy;
      return w.size() == 2 && ((w[1] == xy && one_of(w[0], xy_words)) || (w[0] == xy && one_of(w[1], xy_words)));
    }
  }
  return false;
}

}  // namespace

void recognise_more(HeaderInfo& info, const std::vector<std::string>& data_lines) {
  if (info.pos_lat != no_position && info.pos_lon != no_position) return;
  if (info.columns.size() != info.header.size()) analyse_columns(info, data_lines);
  const std::size_t n = info.header.size();
  const bool any_values = std::any_of(info.columns.begin(), info.columns.end(), [](const ColumnLook& l) {
    return l.latitudes || l.longitudes || l.positions || l.nmea_latitude || l.nmea_longitude;
  });
  auto values_fit = [&](std::size_t j, Axis axis) {
    const ColumnLook& l = info.columns[j];
    return axis == Axis::latitude ? l.latitudes || l.nmea_latitude : l.longitudes || l.nmea_longitude;
  };
  auto find = [&](Axis axis, position_t other) {
    for (Tier tier : {Tier::name, Tier::word, Tier::glued, Tier::xy}) {
      for (std::size_t j = 0; j < n; ++j) {
        if (static_cast<position_t>(j) == other || !names_axis(info.header[j], axis, tier)) continue;
        // The words of other programs and languages say enough; a name
        // that only holds one, or an x or a y, needs its values to agree.
        const bool by_name = tier == Tier::name || (tier == Tier::word && !any_values);
        if (by_name || values_fit(j, axis)) return static_cast<position_t>(j);
      }
    }
    return no_position;
  };
  if (info.header_line == 0) {
    // No names at all: the values decide, a latitude and the longitude
    // after it first.
    for (std::size_t j = 0; j + 1 < n && info.pos_lat == no_position; ++j)
      if (info.columns[j].latitudes && info.columns[j + 1].longitudes) {
        info.pos_lat = static_cast<position_t>(j);
        info.pos_lon = static_cast<position_t>(j + 1);
      }
  }
  if (info.pos_lat == no_position) info.pos_lat = find(Axis::latitude, info.pos_lon);
  if (info.pos_lon == no_position) info.pos_lon = find(Axis::longitude, info.pos_lat);
  if (info.pos_lat == no_position && info.pos_lon == no_position) {
    // One field holding the whole position.
    for (std::size_t j = 0; j < n; ++j)
      if (info.columns[j].positions) {
        info.pos_lat = info.pos_lon = static_cast<position_t>(j);
        break;
      }
  }
  if (info.pos_lat == no_position && info.pos_lon == no_position) {
    // A map grid's easting and northing (an x and a y beyond degrees are
    // taken for them), and the field of their UTM zone.
    position_t east = no_position, north = no_position;
    for (std::size_t j = 0; j < n; ++j) {
      const std::string f = folded(info.header[j]);
      const bool beyond_degrees = info.columns[j].numbers && !info.columns[j].longitudes;
      if (east == no_position &&
          (one_of(f, easting_names) || (names_axis(info.header[j], Axis::longitude, Tier::xy) && beyond_degrees)))
        east = static_cast<position_t>(j);
      else if (north == no_position &&
               (one_of(f, northing_names) || (names_axis(info.header[j], Axis::latitude, Tier::xy) && beyond_degrees)))
        north = static_cast<position_t>(j);
      else if (info.pos_zone == no_position && one_of(f, zone_names) && info.columns[j].utm_zones)
        info.pos_zone = static_cast<position_t>(j);
    }
    if (east != no_position && north != no_position) {
      info.projected = true;
      info.pos_lat = north;
      info.pos_lon = east;
    } else {
      info.pos_zone = no_position;
    }
  }
}

namespace {

// The analysis of a first line that is data: as many fields, called
// "Field 1" to "Field N", none of them recognised by name.
HeaderInfo without_header(const HeaderInfo& first) {
  HeaderInfo info = cleared_header();
  info.separator = first.separator;
  info.header_item_count = first.header_item_count;
  for (count_t j = 1; j <= first.header_item_count; ++j) info.header.push_back("Field " + std::to_string(j));
  info.header_line = 0;
  return info;
}

bool first_line_is_data(const HeaderInfo& info) {
  std::size_t numbers = 0, names = 0;
  const bool decimal_comma = info.separator != ',';
  for (const std::string& name : info.header) {
    if (trim(name).empty()) continue;
    ++names;
    numbers += looks_like_number(trim(name), decimal_comma);
  }
  return numbers > 0 && 2 * numbers > names;
}

}  // namespace

namespace {

HeaderLoad load_header_of(TextFileSystem& fso, const std::string& path, const Settings& settings) {
  HeaderLoad load{cleared_header(), std::nullopt, {}, {}};
  Opened<TextReader> opened = fso.OpenTextFile(path);
  if (!opened) {
    load.problem = opened.error();
    return load;
  }
  TextReader& file_ro = *opened.file;
  file_ro.set_line_limit(std::size_t(settings.max_line_mib) << 20);
  if (file_ro.AtEndOfStream()) {
    load.problem = file_ro.failed() ? file_ro.error() : fso.shown_name(path) + " is empty: no header line";
    return load;
  }
  std::string line(file_ro.ReadLine());
  if (file_ro.failed()) {
    load.problem = file_ro.error();
    return load;
  }
  if (file_ro.line_dropped()) {
    load.problem = "The header line of " + fso.shown_name(path) + " is longer than the limit of " +
                   std::to_string(settings.max_line_mib) + " MiB (MAX_LINE_MIB in setup.ini)";
    return load;
  }
  // Each field costs memory in every list and every description: a header
  // far wider than any log's is refused before it is split.
  // Whichever separator the line turns out to have, it has at most this
  // many fields.
  const std::size_t fields = 1 + static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char ch) {
                               return ch == ',' || ch == ';' || ch == '\t' || ch == '|';
                             }));
  if (fields > static_cast<std::size_t>(settings.max_fields)) {
    load.problem = fso.shown_name(path) + " has " + std::to_string(fields) +
                   " fields in its header line, more than the limit of " + std::to_string(settings.max_fields) +
                   " (MAX_FIELDS in setup.ini)";
    return load;
  }
  while (!line.empty() && line.back() == ',') line.pop_back();
  load.info = process_header(line, settings);
  // The first data lines, for what their values show; each with its line
  // number. The sample needs ordinary lines only: a longer one stands for
  // none, and a file's is skipped with little memory. Standard input keeps
  // what is read for the run to read again, as long as the run's limit
  // allows: there a line is read as the run will read it. The sample reads
  // on only as far as one more line could reach, so a stream of empty or
  // overlong lines is not read to its end for it (nor kept).
  const std::uint64_t read_to = file_ro.bytes_read() + file_ro.line_limit();
  if (!file_ro.read_once()) file_ro.set_line_limit(std::min(file_ro.line_limit(), sample_line_bytes));
  std::vector<std::string> sample;
  std::vector<count_t> sample_at;
  while (static_cast<int>(sample.size()) < sample_lines && !file_ro.AtEndOfStream() && !file_ro.failed() &&
         file_ro.bytes_read() <= read_to) {
    std::string_view data = file_ro.ReadLine();
    if (!data.empty() && !file_ro.line_dropped() && data.size() <= sample_line_bytes) {
      sample.emplace_back(data);
      sample_at.push_back(static_cast<count_t>(file_ro.line_number()));
    }
  }
  const std::string shown = fso.shown_name(path);
  HeaderInfo& info = load.info;
  if (info.pos_lat == no_position || info.pos_lon == no_position) {
    // A title or a count line before the header: the first line among the
    // next few whose names give both coordinates is the header.
    for (std::size_t k = 0; k < sample.size() && k < static_cast<std::size_t>(hint_lines); ++k) {
      std::string candidate = sample[k];
      while (!candidate.empty() && candidate.back() == ',') candidate.pop_back();
      HeaderInfo below = process_header(candidate, settings);
      if (below.pos_lat == no_position || below.pos_lon == no_position) continue;
      below.header_line = sample_at[k];
      info = std::move(below);
      sample.erase(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      load.note = "The header line of " + shown + " is line " + std::to_string(info.header_line) + ": " +
                  (info.header_line == 2 ? std::string("the line before it was")
                                         : "the " + std::to_string(info.header_line - 1) + " lines before it were") +
                  " left out.";
      break;
    }
  }
  const bool headerless = (info.pos_lat == no_position || info.pos_lon == no_position) && first_line_is_data(info);
  if (headerless) {
    info = without_header(info);
    sample.insert(sample.begin(), line);
  }
  analyse_columns(info, sample);
  recognise_more(info, sample);
  if (headerless && info.pos_lat != no_position && info.pos_lon != no_position) {
    load.note = shown + " has no header line: its fields are called Field 1 to Field " +
                std::to_string(info.header_item_count) + "; the latitude is " +
                info.header[static_cast<std::size_t>(info.pos_lat)] + " and the longitude " +
                info.header[static_cast<std::size_t>(info.pos_lon)] + ", picked by their values.";
  } else if (headerless) {
    // Names for nothing: the message about the first line says more.
    info = process_header(line, settings);
    sample.erase(sample.begin());
    analyse_columns(info, sample);
  }
  if (info.pos_lat == no_position || info.pos_lon == no_position) {
    if (sample.size() > static_cast<std::size_t>(hint_lines)) sample.resize(hint_lines);
    load.hint = coordinate_hint(info, sample);
  }
  return load;
}

}  // namespace

HeaderLoad load_header(TextFileSystem& fso, const std::string& path, const Settings& settings) {
  try {
    return load_header_of(fso, path, settings);
  } catch (const std::bad_alloc&) {
    return {cleared_header(),
            "Not enough memory to read the header line of " + fso.shown_name(path) + " (it may be far too long)",
            {},
            {}};
  }
}

}  // namespace gridpin
