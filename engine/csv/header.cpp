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

// How many sample lines the hint looks at.
constexpr int hint_lines = 10;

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

namespace {

HeaderLoad load_header_of(TextFileSystem& fso, const std::string& path, const Settings& settings) {
  HeaderLoad load{cleared_header(), std::nullopt, {}};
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
  if (load.info.pos_lat == no_position || load.info.pos_lon == no_position) {
    std::vector<std::string> sample;
    // A hint reads on only as far as one more line could reach: a stream
    // of empty or overlong lines is not read to its end for it.
    const std::uint64_t read_to = file_ro.bytes_read() + file_ro.line_limit();
    while (static_cast<int>(sample.size()) < hint_lines && !file_ro.AtEndOfStream() && !file_ro.failed() &&
           file_ro.bytes_read() <= read_to) {
      std::string_view data = file_ro.ReadLine();
      if (!data.empty()) sample.emplace_back(data);
    }
    load.hint = coordinate_hint(load.info, sample);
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
            {}};
  }
}

}  // namespace gridpin
