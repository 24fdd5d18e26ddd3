#include "gridpin/settings.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "gridpin/ascii.h"
#include "gridpin/file_system.h"
#include "gridpin/number.h"
#include "gridpin/paths.h"
#include "gridpin/state.h"
#include "gridpin/time_stamp.h"
#ifdef _WIN32
#include "gridpin/wide_text.h"
#endif

namespace gridpin {

namespace {

void set_text(std::string& var, std::string_view value) {
  if (!value.empty()) var = value;
}

void set_int16(std::int16_t& var, std::string_view value) {
  if (auto v = to_int16(value)) var = *v;
}

void apply_line(Settings& s, std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 1);
  value = value.substr(0, value.find('='));

  if (key == "HDOP_FIELD") {
    set_text(s.hdop_field, value);
  } else if (key == "HDOP_MAX") {
    set_int16(s.hdop_max, value);
  } else if (key == "POI_FIELD") {
    set_text(s.poi_field, value);
  } else if (key == "POI_TYPE") {
    set_text(s.poi_type, value);
  } else if (key == "LINE_WIDTH") {
    set_int16(s.line_width, value);
  } else if (key == "LINE_COLOR") {
    set_text(s.line_color, value);
  } else if (key == "POI_INTERVAL") {
    set_int16(s.poi_interval, value);
  } else if (key == "MAX_LINE_MIB") {
    // Under a MiB a limit would refuse lines that fit one read block anyway.
    if (auto v = to_int16(value); v && *v >= 1) s.max_line_mib = *v;
  } else if (key == "MAX_FIELDS") {
    if (auto v = to_int32(value); v && *v >= 1) s.max_fields = *v;
  } else if (key == "ICON_FOLDER") {
    s.ico_folder = value;
  } else if (key == "CSV_SEPARATOR") {
    if (auto sep = parse_separator(value)) s.csv_separator = *sep;
  } else if (key == "ICON_URL") {
    // An empty value leaves the address alone rather than making it "/".
    if (!value.empty()) {
      s.ico_url = value;
      if (s.ico_url.back() != '/') s.ico_url += '/';
    }
  } else if (key == "KML_FORM") {
    // Anything but the two forms leaves the setting as it was.
    if (value == "2.0") s.kml_form = KmlForm::kml20;
    if (value == "2.2") s.kml_form = KmlForm::kml22;
  } else if (key == "KMZ") {
    if (value == "0") s.kmz = false;
    if (value == "1") s.kmz = true;
  } else if (key == "TIME_FIELDS") {
    set_text(s.time_fields, value);
  } else if (key == "TIME_ZONE") {
    if (auto zone = read_zone(value)) s.time_zone = *zone;
  } else if (key == "DATE_ORDER") {
    if (value == "YMD") s.date_order = DateOrder::year_first;
    if (value == "DMY") s.date_order = DateOrder::day_first;
    if (value == "MDY") s.date_order = DateOrder::month_first;
  }
}

}  // namespace

std::optional<char> parse_separator(std::string_view text) {
  if (text == "," || text == ";" || text == "|") return text[0];
  if (text == "tab") return '\t';
  if (text == "auto") return '\0';
  return std::nullopt;
}

Settings apply_settings_text(std::string_view text) {
  Settings settings;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    apply_line(settings, line);
  }
  settings.line_color = ascii_upper(settings.line_color);
  return settings;
}

Settings read_settings(TextFileSystem& fso, const std::string& path) {
  std::string text;
  // Settings are a few lines: past this much a file is not one, and a file
  // that never ends (a /proc file, a device) must not hold up the start.
  constexpr std::size_t most = 4 << 20;
  if (auto opened = fso.OpenTextFile(path)) text = opened.file->ReadAll(most);
  return apply_settings_text(text);
}

SettingsPlaces settings_places(TextFileSystem& fso) {
  SettingsPlaces places;
  places.program_folder = fso.program_folder();
#ifdef _WIN32
  // The environment in UTF-16, as UTF-8 like every other path.
  if (const wchar_t* appdata = ::_wgetenv(L"APPDATA")) places.appdata = narrow(appdata);
  places.system_folder.clear();
#else
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) places.xdg_config_home = xdg;
  if (const char* home = std::getenv("HOME")) places.home = home;
#endif
  return places;
}

std::string find_settings_file(TextFileSystem& fso, const std::string& named, const SettingsPlaces& places) {
  if (!named.empty()) return named;
  std::vector<std::string> candidates{joined(places.program_folder, "setup.ini")};
#ifdef _WIN32
  if (!places.appdata.empty()) candidates.push_back(joined(places.appdata, "gridpin\\setup.ini"));
#else
  // The XDG base directory rules: a relative XDG_CONFIG_HOME is invalid and is
  // ignored like an unset one; without a home there is no user folder.
  if (is_absolute(places.xdg_config_home))
    candidates.push_back(joined(places.xdg_config_home, "gridpin/setup.ini"));
  else if (!places.home.empty())
    candidates.push_back(joined(places.home, ".config/gridpin/setup.ini"));
  candidates.push_back(joined(places.system_folder, "setup.ini"));
#endif
  // A folder or a pipe of that name is no settings file; one that would
  // block the start is worse than none.
  for (const std::string& path : candidates)
    if (fso.regular_file(path)) return path;
  return {};
}

}  // namespace gridpin
