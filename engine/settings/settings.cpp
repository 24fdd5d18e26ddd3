#include "gridpin/settings.h"

#include <unistd.h>

#include <climits>
#include <optional>

#include "gridpin/ascii.h"
#include "gridpin/state.h"
#include "gridpin/number.h"
#include "gridpin/file_system.h"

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
  if (auto opened = fso.OpenTextFile(path)) text = opened.file->ReadAll();
  return apply_settings_text(text);
}

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string default_settings_path() { return program_folder() + "/setup.ini"; }

}  // namespace gridpin
