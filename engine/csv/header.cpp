#include "gridpin/header.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "gridpin/ascii.h"
#include "gridpin/file_system.h"

namespace gridpin {

namespace {

enum class Role { lat, lon, elev, name, icon, lat_dir, lon_dir, hdop, rcr };
enum class Match {
  equals,         // the upper-cased field is the text
  equals_hdop,    // ... is the hdop_field setting
  ends_with,      // ... ends with the text
  equals_poi,     // ... is the poi_field setting
};

struct Recognised {
  std::string_view text;
  Role role;
  Match how;
};

// Walked in order for every field; each match overwrites, so the last field
// of the header that matches a role wins.
constexpr std::array<Recognised, 16> recognised = {{
    {"LAT_DEC", Role::lat, Match::equals},
    {"LONG_DEC", Role::lon, Match::equals},
    {"LAT", Role::lat, Match::equals},
    {"LONG", Role::lon, Match::equals},
    {"LON", Role::lon, Match::equals},
    {"LATITUDE", Role::lat, Match::equals},
    {"LONGITUDE", Role::lon, Match::equals},
    {"ELEVATION", Role::elev, Match::equals},
    {"HEIGHT", Role::elev, Match::equals},
    {"NAME", Role::name, Match::equals},
    {"ICON", Role::icon, Match::equals},
    {"N/S", Role::lat_dir, Match::equals},
    {"E/W", Role::lon_dir, Match::equals},
    {"", Role::hdop, Match::equals_hdop},
    {"HDOP", Role::hdop, Match::ends_with},
    {"", Role::rcr, Match::equals_poi},
}};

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
  for (Role role : {Role::lat, Role::lon, Role::elev, Role::name, Role::icon, Role::lat_dir, Role::lon_dir,
                    Role::hdop, Role::rcr})
    position_of(s, role) = value;
}

}  // namespace

HeaderInfo cleared_header() {
  HeaderInfo info;
  set_positions(info, no_position);
  return info;
}

HeaderInfo process_header(std::string_view csv, const Settings& settings) {
  HeaderInfo info;
  const std::string upper = ascii_upper(csv);
  info.csv_has_elev = contains(upper, "ELEVATION") || contains(upper, "HEIGHT");
  info.csv_has_dir = contains(upper, "N/S") || contains(upper, "E/W");
  info.csv_has_hdop = contains(upper, settings.hdop_field);
  info.csv_has_rcr = contains(upper, settings.poi_field);

  if (!csv.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = csv.find(',', start);
      info.header.emplace_back(csv.substr(start, comma == std::string_view::npos ? csv.npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }

  set_positions(info, no_position);
  for (std::size_t i = 0; i < info.header.size(); ++i) {
    const std::string field = ascii_upper(info.header[i]);
    for (const Recognised& r : recognised)
      if (matches(r, field, settings)) position_of(info, r.role) = static_cast<position_t>(i);
  }
  info.header_item_count = static_cast<count_t>(info.header.size());
  return info;
}

namespace {

HeaderLoad load_header_of(TextFileSystem& fso, const std::string& path, const Settings& settings) {
  HeaderLoad load{cleared_header(), std::nullopt};
  Opened<TextReader> opened = fso.OpenTextFile(path);
  if (!opened) {
    load.problem = opened.error;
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
  const std::size_t fields = 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
  if (fields > static_cast<std::size_t>(settings.max_fields)) {
    load.problem = fso.shown_name(path) + " has " + std::to_string(fields) +
                   " fields in its header line, more than the limit of " + std::to_string(settings.max_fields) +
                   " (MAX_FIELDS in setup.ini)";
    return load;
  }
  while (!line.empty() && line.back() == ',') line.pop_back();
  load.info = process_header(line, settings);
  return load;
}

}  // namespace

HeaderLoad load_header(TextFileSystem& fso, const std::string& path, const Settings& settings) {
  try {
    return load_header_of(fso, path, settings);
  } catch (const std::bad_alloc&) {
    return {cleared_header(), "Not enough memory to read the header line of " + fso.shown_name(path) + " (it may be far too long)"};
  }
}

}  // namespace gridpin
