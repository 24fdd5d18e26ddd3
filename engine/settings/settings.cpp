#include "gridpin/settings.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "gridpin/ascii.h"
#include "gridpin/file_system.h"
#include "gridpin/paths.h"
#include "gridpin/setting_keys.h"
#include "gridpin/state.h"
#ifdef _WIN32
#include "gridpin/wide_text.h"
#endif

namespace gridpin {

namespace {

// The key is the text before the first "=", the value the text up to the
// second one; neither is trimmed, and the key must match as written.
void apply_line(Settings& s, std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view value = line.substr(eq + 1);
  value = value.substr(0, value.find('='));
  if (const SettingKey* key = find_setting_key(line.substr(0, eq))) key->take(s, value);
}

}  // namespace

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
