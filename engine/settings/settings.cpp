#include "gridpin/settings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "gridpin/ascii.h"
#include "gridpin/file_system.h"
#include "gridpin/paths.h"
#include "gridpin/setting_keys.h"
#include "gridpin/state.h"
#include "gridpin/text_reader.h"
#ifdef _WIN32
#include "gridpin/wide_text.h"
#endif

namespace gridpin {

namespace {

constexpr std::string_view blanks = " \t";

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A piece of the file in a warning: in quotes, and cut short when long, at
// a character's start.
std::string quoted(std::string_view text) {
  constexpr std::size_t most = 60;
  if (text.size() <= most) return "\"" + std::string(text) + "\"";
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

// Names of values in the table are in backticks, for README; a warning
// shows them plain, except a value that is only punctuation (the
// separators ",", ";", "|"), which would read as the sentence's own and
// keeps quotes.
std::string plain(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('`', at);
    out += text.substr(at, open - at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('`', open + 1);
    const std::string_view value = text.substr(open + 1, close - open - 1);
    const bool words = std::any_of(value.begin(), value.end(),
                                   [](char c) { return ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80; });
    out += words ? std::string(value) : quoted(value);
    if (close == std::string_view::npos) break;
    at = close + 1;
  }
  return out;
}

// Past this many, the warnings of one file end with a line that counts the
// rest: a file of thousands of wrong lines is not a settings file.
constexpr std::size_t most_warnings = 24;

class SettingsReading {
 public:
  SettingsReading(Settings& settings, std::string_view name) : s_(settings), name_(name) {}
  ~SettingsReading() {
    if (more_ > 0)
      s_.warnings.push_back(std::string(name_) + ": " + std::to_string(more_) + " more mistakes are not listed");
  }
  SettingsReading(const SettingsReading&) = delete;
  SettingsReading& operator=(const SettingsReading&) = delete;

  void line(count_t number, std::string_view line) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      warn(number, [&] { return quoted(line) + " is no KEY=value line and is ignored"; });
      return;
    }
    const std::string_view name = trimmed(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    const std::size_t second = value.find('=');
    const SettingKey* key = find_setting_key(name);
    if (!key) {
      warn(number, [&] {
        if (name.empty()) return quoted(line) + " has no key before \"=\" and is ignored";
        return "unknown key " + quoted(name) + " is ignored; the nearest known key is " +
               std::string(nearest_setting_key(name).key);
      });
      return;
    }
    if (second != std::string_view::npos) {
      if (const std::string_view rest = trimmed(value.substr(second + 1)); !rest.empty())
        warn(number, [&] {
          return std::string(key->key) + "'s value ends at the second \"=\": " + quoted(rest) + " after it is ignored";
        });
      value = value.substr(0, second);
    }
    value = trimmed(value);
    const std::string before = key->shown(s_);
    if (!key->take(s_, value)) {
      warn(number, [&] {
        const std::string kept = before.empty() ? std::string("empty") : before;
        const auto set = find(key->key);
        return std::string(key->key) + " takes " + plain(key->type) + ", not " + quoted(value) + "; it keeps " +
               (set == s_.from_file.end() ? "its default, " + kept : kept + ", from line " + std::to_string(set->line));
      });
      return;
    }
    if (value.empty() && key->shown(s_) == before) return;
    if (auto set = find(key->key); set != s_.from_file.end())
      set->line = number;
    else
      s_.from_file.push_back({std::string(key->key), number});
  }

 private:
  std::vector<Settings::FromFile>::iterator find(std::string_view key) {
    return std::find_if(s_.from_file.begin(), s_.from_file.end(),
                        [&](const Settings::FromFile& f) { return f.key == key; });
  }
  // The text is made only for a warning that is listed.
  template <class Text>
  void warn(count_t number, Text text) {
    if (s_.warnings.size() < most_warnings)
      s_.warnings.push_back(std::string(name_) + ":" + std::to_string(number) + ": " + text());
    else
      ++more_;
  }

  Settings& s_;
  std::string_view name_;
  count_t more_ = 0;
};

// A file written as UTF-16 (Windows' Notepad saves "Unicode" so), from its
// byte-order mark on, as UTF-8; other text is left to the reader.
bool utf16_to_utf8(std::string& bytes) {
  if (bytes.size() < 2) return false;
  const bool little = bytes[0] == '\xFF' && bytes[1] == '\xFE';
  const bool big = bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if (!little && !big) return false;
  const auto unit = [&](std::size_t at) {
    const auto lo = static_cast<unsigned char>(bytes[at + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[at + (little ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::string out;
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xD800 && c <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half of a pair
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bytes = std::move(out);
  return true;
}

}  // namespace

Settings apply_settings_text(std::string_view text, std::string_view name) {
  Settings settings;
  {
    SettingsReading reading(settings, name);
    count_t number = 0;
    while (!text.empty()) {
      std::size_t lf = text.find('\n');
      std::string_view line = text.substr(0, lf);
      text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      reading.line(++number, line);
    }
  }
  settings.line_color = ascii_upper(settings.line_color);
  return settings;
}

Settings read_settings(TextFileSystem& fso, const std::string& path) {
  const auto unread = [](std::string why) {
    Settings settings = apply_settings_text({});
    settings.warnings.push_back(std::move(why) + "; every setting keeps its default");
    return settings;
  };
  if (path.empty()) return apply_settings_text({});
  auto opened = fso.OpenTextFile(path);
  if (!opened) return unread(opened.error());
  // Settings are a few lines: past this much a file is not one, and a file
  // that never ends (a /proc file, a device) must not hold up the start.
  constexpr std::size_t most = 4 << 20;
  std::string text = opened.file->ReadAll(most);
  if (opened.file->failed()) return unread(opened.file->error());
  const bool cut = !opened.file->AtEndOfStream();
  // The byte-order mark of UTF-16 as the reader gives it, read as
  // Windows-1252: "ÿþ" (little-endian) or "þÿ" (big-endian). Such a file is
  // read again as the bytes it holds; a file system that gives no bytes
  // leaves the text as read, where ASCII survives.
  if (text.starts_with("\xC3\xBF\xC3\xBE") || text.starts_with("\xC3\xBE\xC3\xBF")) {
    if (auto raw = fso.OpenBinaryFile(path)) {
      std::string bytes;
      char block[1 << 16];
      std::ptrdiff_t n = 0;
      while (bytes.size() < most && (n = raw.file->read(block, sizeof block)) > 0)
        bytes.append(block, static_cast<std::size_t>(n));
      if (n < 0) return unread(raw.file->failure().message());
      utf16_to_utf8(bytes);
      text = make_string_reader(std::move(bytes)).ReadAll();
    }
  }
  Settings settings = apply_settings_text(text, path);
  if (cut) settings.warnings.push_back(path + " is longer than 4 MiB: only its first 4 MiB were read");
  settings.file = path;
  return settings;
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

std::vector<std::string> settings_candidates(const SettingsPlaces& places) {
  // The user's own file first, which the user can always edit; then a copy
  // beside the program (a portable one, a build tree), which under Program
  // Files or /usr/bin only an administrator can; then the system's.
  std::vector<std::string> candidates;
#ifdef _WIN32
  if (!places.appdata.empty()) candidates.push_back(joined(places.appdata, "gridpin\\setup.ini"));
  candidates.push_back(joined(places.program_folder, "setup.ini"));
#else
  // The XDG base directory rules: a relative XDG_CONFIG_HOME is invalid and is
  // ignored like an unset one; without a home there is no user folder.
  if (is_absolute(places.xdg_config_home))
    candidates.push_back(joined(places.xdg_config_home, "gridpin/setup.ini"));
  else if (!places.home.empty())
    candidates.push_back(joined(places.home, ".config/gridpin/setup.ini"));
  candidates.push_back(joined(places.program_folder, "setup.ini"));
  candidates.push_back(joined(places.system_folder, "setup.ini"));
#endif
  return candidates;
}

std::string find_settings_file(TextFileSystem& fso, const std::string& named, const SettingsPlaces& places) {
  if (!named.empty()) return named;
  // A folder or a pipe of that name is no settings file; one that would
  // block the start is worse than none.
  for (const std::string& path : settings_candidates(places))
    if (fso.regular_file(path)) return path;
  return {};
}

}  // namespace gridpin
