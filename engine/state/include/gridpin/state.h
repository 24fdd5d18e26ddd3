#pragma once
// The conversion state: the one record through which the header analysis,
// the settings, the window and the run pass their results on, and the
// selections a window or the command line hands to a run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridpin {

class TextFileSystem;

/// Counts of lines, records and fields: 64-bit, so a log of billions of
/// lines overflows nothing.
using count_t = std::int64_t;
/// A 0-based field number; -1 means none.
using position_t = std::int64_t;
inline constexpr position_t no_position = -1;

/// The shared variables. The owner (the window, the command line) keeps it
/// for the life of the program; nothing resets it as a whole.
struct ConversionState {
  /// The text-file facility; not owned. Must be set before any use.
  TextFileSystem* fso = nullptr;

  // What the header analysis found in the chosen file.
  std::vector<std::string> header;
  count_t header_item_count = 0;
  bool csv_has_elev = false;
  bool csv_has_dir = false;
  bool csv_has_hdop = false;
  bool csv_has_rcr = false;
  position_t pos_lat = 0;
  position_t pos_lon = 0;
  position_t pos_lat_dir = 0;
  position_t pos_lon_dir = 0;
  position_t pos_elev = 0;
  position_t pos_name = 0;
  position_t pos_icon = 0;
  position_t pos_hdop = 0;
  position_t pos_rcr = 0;

  // Settings from setup.ini (these are the defaults read_settings sets).
  std::string hdop_field = "HDOP";
  std::int16_t hdop_max = 10;
  std::string poi_field = "RCR";
  std::string poi_type = "B";
  std::int16_t line_width = 1;
  std::string line_color = "ff0000ff";
  std::int16_t poi_interval = 1;
  std::string ico_folder = "paddle";
  std::string ico_url;

  /// File name, without folder, of the icon picked through "<Browse>".
  std::string global_paddle;

  // Counters of the last run.
  count_t csv_line_count_p = 0;
  count_t csv_line_count_l = 0;
};

/// What the window shows in Text1 before a file is chosen.
inline constexpr std::string_view prompt_text =
    "Press this button to select a CSV file ------------------------------>";

/// The text of the icon list's entry that stands for a picked icon file.
inline constexpr std::string_view browse_entry = "<Browse>";

enum class OutputType { points, line, both };

/// The user's choices, read from the window's controls (or the command
/// line) when Convert is pressed. Column positions are field numbers of the
/// header, -1 for none.
struct Selections {
  /// Path of the CSV file (the window's Text1).
  std::string Text1;
  position_t LAT_COL = no_position;
  position_t LON_COL = no_position;
  position_t ELEV_COL = no_position;
  position_t NAME_COL = no_position;
  position_t ICON_COL = no_position;
  /// The icon list's text reads "<Browse>": every point's icon is
  /// global_paddle, whatever ICON_COL's index is (it must not be -1).
  bool ICON_COL_browse = false;
  /// FIELDS[j]: field j goes into each point's description. Missing
  /// entries count as not selected.
  std::vector<bool> FIELDS;
  OutputType type = OutputType::points;
  bool opt_tess = false;
  /// Where to write; empty: beside the input (output_path_for).
  std::string output_path;
};

/// The selections a freshly chosen file gets: the recognised columns
/// pre-selected and every field in the description.
Selections default_selections(const ConversionState& state, std::string path);

}  // namespace gridpin
