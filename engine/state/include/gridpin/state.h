#pragma once
// What a conversion works from and what it gives back, each record kept by
// the one who owns it: the header analysis (HeaderInfo, made by load_header
// and only read after that), the settings (Settings, from read_settings),
// the user's choices for one run (Selections, the window's controls or the
// command line) and what the run did (RunReport).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridpin {

/// Counts of lines, records and fields: 64-bit, so a log of billions of
/// lines overflows nothing.
using count_t = std::int64_t;
/// A 0-based field number; -1 means none.
using position_t = std::int64_t;
inline constexpr position_t no_position = -1;

/// What a field's values in the first data lines of a file look like
/// (load_header reads a few of them).
struct ColumnLook {
  /// Every value is NMEA's degrees and minutes run together: of a latitude
  /// (ddmm.mmm, four digits before the point) or of a longitude (dddmm.mmm,
  /// five digits).
  bool nmea_latitude = false, nmea_longitude = false;
  /// Every value reads as a latitude (within 90 degrees) or a longitude
  /// (within 180), and some have a fraction, a letter or minutes.
  bool latitudes = false, longitudes = false;
  /// Every value holds a whole position (read_position).
  bool positions = false;
  /// Every value is a number; some value names a UTM zone ("32U").
  bool numbers = false, utm_zones = false;
};

/// What the header analysis found in the chosen file. Before any file is
/// chosen it has no fields, so every data line has the wrong number.
struct HeaderInfo {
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
  /// What separates the fields: ",", ";", a tab or "|". Records of any of
  /// them are normalised into comma-separated records.
  char separator = ',';
  /// One entry per field, from the first data lines; empty when none was
  /// read.
  std::vector<ColumnLook> columns;
  /// The line of the file that names the fields (the lines before it are
  /// no data); 0 when the file has none and its first line is data.
  count_t header_line = 1;
  /// The file's positions are a map grid's: pos_lat is the northing (y)
  /// field, pos_lon the easting (x); pos_zone the field holding each
  /// record's UTM zone, -1 when there is none (the coordinate reference
  /// system must then be given: Selections::crs).
  bool projected = false;
  position_t pos_zone = no_position;
};

/// The two documents gridpin writes: the KML 2.0 one Google Earth has
/// always read, and the OGC KML 2.2 one with data fields and time stamps
/// that other readers take whole.
enum class KmlForm { kml20, kml22 };

/// How a date with "/" between two-digit day and month is read: not at all
/// (a year must come first), day first or month first.
enum class DateOrder { year_first, day_first, month_first };

/// Settings from setup.ini; these are the defaults read_settings starts from.
struct Settings {
  std::string hdop_field = "HDOP";
  std::int16_t hdop_max = 10;
  std::string poi_field = "RCR";
  std::string poi_type = "B";
  std::int16_t line_width = 1;
  std::string line_color = "ff0000ff";
  std::int16_t poi_interval = 1;
  std::string ico_folder = "paddle";
  std::string ico_url;
  // Limits that keep a run's memory bounded whatever a file holds: a longer
  // line is left out (and reported), a wider header refused.
  std::int16_t max_line_mib = 64;
  std::int32_t max_fields = 1000000;
  KmlForm kml_form = KmlForm::kml20;
  bool kmz = false;
  /// Empty: the recognised time fields; "none": no time; else one field
  /// name, or a date and a time field name joined by ",".
  std::string time_fields;
  /// Minutes east of UTC of times that name no offset.
  int time_zone = 0;
  DateOrder date_order = DateOrder::year_first;
  /// The field separator; 0: chosen from the header line.
  char csv_separator = 0;
};

/// What the window shows in Text1 before a file is chosen.
inline constexpr std::string_view prompt_text =
    "Press this button to select a CSV file ------------------------------>";

/// The text of the icon list's entry that stands for a picked icon file.
inline constexpr std::string_view browse_entry = "<Browse>";

enum class OutputType { points, line, both };

/// The user's choices for one run, read from the window's controls (or the
/// command line) when Convert is pressed. Column positions are field
/// numbers of the header, -1 for none.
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
  /// File name, without folder, of the icon picked through "<Browse>".
  std::string global_paddle;
  /// FIELDS[j]: field j goes into each point's description. Missing
  /// entries count as not selected.
  std::vector<bool> FIELDS;
  OutputType type = OutputType::points;
  bool opt_tess = false;
  /// The path's colour, a KML colour string as normalise_colour leaves it,
  /// and its width; they start as the settings give them.
  std::string line_color = Settings().line_color;
  std::int16_t line_width = Settings().line_width;
  /// Where to write; empty: beside the input (output_path_for).
  std::string output_path;
  /// Path of the icon picked through "<Browse>", to pack into a KMZ
  /// archive; empty when not known.
  std::string icon_file;
  /// The output's form and what it carries; they start as the settings
  /// give them.
  KmlForm kml_form = KmlForm::kml20;
  bool kmz = false;
  std::string time_fields;
  int time_zone = 0;
  /// The coordinate reference system of the latitude and longitude fields
  /// when they hold a map grid's northing and easting ("EPSG:25832");
  /// empty: degrees, or the UTM zone field of a projected file.
  std::string crs;
};

/// The selections a freshly chosen file gets: the recognised columns
/// pre-selected, every field in the description, the path styled as the
/// settings say.
Selections default_selections(const HeaderInfo& header, const Settings& settings, std::string path);

/// What a run did, for the caller to show.
struct RunReport {
  enum class Outcome {
    finished,  // the output file is complete and in place
    refused,  // nothing was tried: message says what to do
    failed,  // something went wrong: message names the file and the reason
    cancelled,  // the progress hook asked to stop
  };
  Outcome outcome = Outcome::failed;
  /// Empty when finished; otherwise the text to show.
  std::string message;
  /// The faulty lines, by their number N in the file (the header is line
  /// 1): "Item count problem on line #N" for a wrong number of fields,
  /// "Line #N is longer than ...", "No position on line #N: ..." for a
  /// record whose latitude or longitude cannot be written; the first 24 of
  /// them, then one line saying how many more there were.
  std::vector<std::string> problems;
  /// Every faulty line, listed or not.
  count_t problem_count = 0;
  /// Non-empty data lines read.
  count_t records_read = 0;
  /// Faulty lines by kind: a wrong number of fields, too long to hold,
  /// a record without a position (left out, its point number kept).
  count_t wrong_field_count = 0;
  count_t too_long_count = 0;
  count_t no_position_count = 0;
  /// Placemarks written, and the path's tuples.
  count_t csv_line_count_p = 0;
  count_t csv_line_count_l = 0;
  /// Records with the right number of fields that the precision (HDOP)
  /// filter left out, each counted once whatever the output type; and the
  /// filter in words ("HDOP above 10"), empty when the file has no such
  /// field.
  count_t precision_left_out = 0;
  std::string precision_filter;
  /// The run failed because the output file could not be created (its
  /// folder missing or not writable, say): another place may still work.
  bool output_unwritable = false;
  /// Records written without an elevation of their own although the file
  /// has an elevation column (a point then stands on the ground, a path's
  /// vertex takes the last elevation before it): how many, the first line
  /// and its value.
  count_t no_elevation_count = 0;
  count_t no_elevation_line = 0;
  std::string no_elevation_value;
  std::string elevation_field;
  /// KML 2.2 with time fields: records written without a time stamp, the
  /// first line and its value, the time fields' names; and whether the path
  /// is a LineString for that, not a track.
  count_t no_time_count = 0;
  count_t no_time_line = 0;
  std::string no_time_value;
  std::string time_fields;
  bool path_without_times = false;
  /// Why the first record without a time has none ("a time of day without
  /// a date").
  std::string no_time_reason;
  /// The path has an elevation column but no vertex with an elevation: it
  /// lies on the ground.
  bool path_without_elevations = false;
  /// What was converted.
  OutputType type = OutputType::points;
  std::string input_path;
  std::string output_path;

  bool finished() const { return outcome == Outcome::finished; }
  /// Placemarks and path tuples written.
  count_t processed() const { return csv_line_count_p + csv_line_count_l; }
  /// "Processed N records".
  std::string processed_text() const;
  /// "Finished!", two line breaks, processed_text().
  std::string finished_text() const;
  /// The problem lines joined by CR LF, each ending in one.
  std::string problem_text() const;
  /// One line that says what the run did: records read, placemarks and
  /// path points written, what was left out and why ("1206 records read: 7
  /// placemarks and a path of 1199 points written; left out: 7 by the
  /// precision filter (HDOP above 10)").
  std::string summary_text() const;
  /// The notes of records written without something: "5 records have no
  /// elevation (first on line #7, HEIGHT "n/a"): ..." and the same for
  /// times; each a line, empty when there is nothing to say.
  std::vector<std::string> notes() const;
};

inline constexpr int max_problem_lines = 24;

}  // namespace gridpin
