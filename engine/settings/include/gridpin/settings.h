#pragma once
// setup.ini: key=value lines that tune the conversion.

#include <optional>
#include <string>
#include <string_view>

#include "gridpin/state.h"

namespace gridpin {

class TextFileSystem;

/// The settings: the defaults, with the settings file at `path`, read
/// through `fso`, applied to them.
///
/// Lines end at LF or CR LF. Empty lines, lines starting with "#" and lines
/// without "=" are skipped. The key is the text before the first "=", the
/// value the text up to the second "="; neither is trimmed; keys compare
/// case-sensitively. An empty value keeps the default (ICON_FOLDER excepted,
/// which becomes empty). A numeric value that is not a number or does not fit
/// 16 bits is ignored. A missing or unreadable file leaves every default.
/// line_color ends up upper-cased.
Settings read_settings(TextFileSystem& fso, const std::string& path);

/// A field separator as the setting CSV_SEPARATOR and the --separator
/// option write it: ",", ";", "|", "tab" or "auto" (0: chosen from the
/// header line); no value for anything else.
std::optional<char> parse_separator(std::string_view text);

/// The same rules applied to the text of a settings file.
Settings apply_settings_text(std::string_view text);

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

/// The settings file to read: `named` when it is not empty (the caller
/// reports it when it cannot be opened); otherwise the first regular file
/// (links followed, as `fso` sees it) of program_folder/setup.ini,
/// $XDG_CONFIG_HOME/gridpin/setup.ini ($HOME/.config/gridpin/setup.ini when
/// XDG_CONFIG_HOME is unset, empty or relative) and
/// system_folder/setup.ini. On Windows the places are
/// program_folder\setup.ini and %APPDATA%\gridpin\setup.ini. Empty when
/// there is none, which read_settings takes as every default.
std::string find_settings_file(TextFileSystem& fso, const std::string& named, const SettingsPlaces& places);

}  // namespace gridpin
