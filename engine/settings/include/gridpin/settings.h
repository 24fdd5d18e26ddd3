#pragma once
// setup.ini: key=value lines that tune the conversion.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/state.h"

namespace gridpin {

class TextFileSystem;

/// The settings: the defaults, with the settings file at `path`, read
/// through `fso`, applied to them (every default when `path` is empty).
///
/// The file is UTF-8 (or Windows-1252, line by line, as any text file), or
/// UTF-16 with its byte-order mark. Lines end at LF or CR LF; spaces and
/// tabs around a line, a key and a value do not count. Empty lines and
/// lines starting with "#" are skipped. The key is the text before the
/// first "=", in any letter case; the value the text up to the second "=".
/// An empty value keeps the default (ICON_FOLDER excepted, which becomes
/// empty). line_color ends up upper-cased.
///
/// What cannot be used is left out with a warning in `warnings`, naming
/// the file and the line: a line that is no KEY=value, an unknown key (with
/// the known key nearest to it), a value the key does not take (the
/// setting keeps what it had), text after a second "=". A file that cannot
/// be opened or read gives every default and a warning.
Settings read_settings(TextFileSystem& fso, const std::string& path);

/// A field separator as the setting CSV_SEPARATOR and the --separator
/// option write it: ",", ";", "|", "tab" or "auto" (0: chosen from the
/// header line); no value for anything else.
std::optional<char> parse_separator(std::string_view text);

/// The same rules applied to the text of a settings file, cleaned as the
/// text reader gives it; warnings name it `name`.
Settings apply_settings_text(std::string_view text, std::string_view name = "setup.ini");

/// Where a settings file may be, apart from one the user names.
struct SettingsPlaces {
  /// The folder of the running program (a build tree, a portable copy).
  std::string program_folder;
  /// $XDG_CONFIG_HOME and $HOME; empty when unset.
  std::string xdg_config_home;
  std::string home;
  /// The system-wide folder, where the package puts its sample.
  std::string system_folder = "/etc/gridpin";
  /// Windows: %APPDATA%, the user's folder there; empty when unset.
  std::string appdata{};
};

/// The places of this process: the program's folder, as `fso` knows it
/// (TextFileSystem::program_folder), and its environment.
SettingsPlaces settings_places(TextFileSystem& fso);

/// Where a settings file is looked for, in order: the user's own,
/// $XDG_CONFIG_HOME/gridpin/setup.ini ($HOME/.config/gridpin/setup.ini when
/// XDG_CONFIG_HOME is unset, empty or relative), then program_folder/setup.ini
/// (a portable copy, a build tree), then system_folder/setup.ini. On Windows
/// %APPDATA%\gridpin\setup.ini, then program_folder\setup.ini.
std::vector<std::string> settings_candidates(const SettingsPlaces& places);

/// The settings file to read: `named` when it is not empty (the caller
/// reports it when it cannot be opened); otherwise the first of
/// settings_candidates that is a regular file (links followed, as `fso`
/// sees it). Empty when there is none, which read_settings takes as every
/// default.
std::string find_settings_file(TextFileSystem& fso, const std::string& named, const SettingsPlaces& places);

}  // namespace gridpin
