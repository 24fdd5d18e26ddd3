#include "gridpin/settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "gridpin/ascii.h"
#include "gridpin/file_system.h"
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

#ifdef _WIN32

// The program's folder and the user's application data folder, both from
// the system in UTF-16, as UTF-8 like every other path.
std::string program_folder() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return ".";
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  const std::size_t sep = exe.find_last_of(L"\\/");
  return sep == std::wstring::npos ? "." : narrow(exe.substr(0, sep));
}

SettingsPlaces settings_places() {
  SettingsPlaces places;
  places.program_folder = program_folder();
  if (const wchar_t* appdata = ::_wgetenv(L"APPDATA")) places.appdata = narrow(appdata);
  places.system_folder.clear();
  return places;
}

namespace {

// A folder, a device or a pipe of that name is no settings file.
bool regular_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string find_settings_file(const std::string& named, const SettingsPlaces& places) {
  if (!named.empty()) return named;
  std::vector<std::string> candidates{places.program_folder + "\\setup.ini"};
  if (!places.appdata.empty()) candidates.push_back(places.appdata + "\\gridpin\\setup.ini");
  for (const std::string& path : candidates)
    if (regular_file(path)) return path;
  return {};
}

#else

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

SettingsPlaces settings_places() {
  SettingsPlaces places;
  places.program_folder = program_folder();
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) places.xdg_config_home = xdg;
  if (const char* home = std::getenv("HOME")) places.home = home;
  return places;
}

std::string find_settings_file(const std::string& named, const SettingsPlaces& places) {
  if (!named.empty()) return named;
  std::vector<std::string> candidates{places.program_folder + "/setup.ini"};
  // The XDG base directory rules: a relative XDG_CONFIG_HOME is invalid and is
  // ignored like an unset one; without a home there is no user folder.
  if (!places.xdg_config_home.empty() && places.xdg_config_home.front() == '/')
    candidates.push_back(places.xdg_config_home + "/gridpin/setup.ini");
  else if (!places.home.empty())
    candidates.push_back(places.home + "/.config/gridpin/setup.ini");
  candidates.push_back(places.system_folder + "/setup.ini");
  for (const std::string& path : candidates) {
    // A folder or a pipe of that name is no settings file; one that would
    // block the start is worse than none.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

#endif

}  // namespace gridpin
