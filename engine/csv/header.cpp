#include "gridpin/header.h"

#include <array>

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

position_t& position_of(ConversionState& s, Role role) {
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

bool matches(const Recognised& r, std::string_view field, const ConversionState& s) {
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

void set_positions(ConversionState& s, position_t value) {
  for (Role role : {Role::lat, Role::lon, Role::elev, Role::name, Role::icon, Role::lat_dir, Role::lon_dir,
                    Role::hdop, Role::rcr})
    position_of(s, role) = value;
}

}  // namespace

void clear_header(ConversionState& state) {
  state.header.clear();
  state.header_item_count = 0;
  state.csv_has_elev = state.csv_has_dir = state.csv_has_hdop = state.csv_has_rcr = false;
  set_positions(state, no_position);
}

bool process_header(ConversionState& state, std::string_view csv) {
  const std::string upper = ascii_upper(csv);
  state.csv_has_elev = contains(upper, "ELEVATION") || contains(upper, "HEIGHT");
  state.csv_has_dir = contains(upper, "N/S") || contains(upper, "E/W");
  state.csv_has_hdop = contains(upper, state.hdop_field);
  state.csv_has_rcr = contains(upper, state.poi_field);

  state.header.clear();
  if (!csv.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = csv.find(',', start);
      state.header.emplace_back(csv.substr(start, comma == std::string_view::npos ? csv.npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }

  set_positions(state, no_position);
  for (std::size_t i = 0; i < state.header.size(); ++i) {
    const std::string field = ascii_upper(state.header[i]);
    for (const Recognised& r : recognised)
      if (matches(r, field, state)) position_of(state, r.role) = static_cast<position_t>(i);
  }
  state.header_item_count = static_cast<count_t>(state.header.size());
  return true;
}

std::optional<std::string> load_header(ConversionState& state, const std::string& path) {
  clear_header(state);
  Opened<TextReader> opened = state.fso->OpenTextFile(path);
  if (!opened) return opened.error;
  TextReader& file_ro = *opened.file;
  if (file_ro.AtEndOfStream()) {
    if (file_ro.failed()) return file_ro.error();
    return path + " is empty: no header line";
  }
  std::string line(file_ro.ReadLine());
  if (file_ro.failed()) return file_ro.error();
  while (!line.empty() && line.back() == ',') line.pop_back();
  process_header(state, line);
  return std::nullopt;
}

}  // namespace gridpin
