#pragma once
// What a conversion works from and what it gives back, each record kept by
// the one who owns it: the header analysis (HeaderInfo, made by load_header
// and only read after that), the settings (Settings, from read_settings),
// the user's choices for one run (Selections, the window's controls or the
// command line) and what the run did (RunReport).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gridpin/failure.h"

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

/// What a path's colours show: nothing but the path's colour, its speed,
/// its elevation, or each trip in a colour of its own.
enum class ColourBy { none, speed, elevation, trip };

/// How a path is cut into trips, coloured, measured and simplified. All
/// off by default, and then the path is written as it always was.
struct TrackChoices {
  /// Seconds: a record further in time than this from the one before
  /// starts a trip; 0: no such rule.
  double split_gap = 0;
  /// A change of date (in the time zone's) starts a trip.
  bool split_day = false;
  /// Metres: a record further than this from the one before starts a trip.
  double split_distance = 0;
  ColourBy colour_by = ColourBy::none;
  /// The facts of each trip in its description (and, from gridpin-convert,
  /// printed).
  bool facts = false;
  /// Metres: vertices within this of the line through the kept ones around
  /// them are dropped; 0: none.
  double simplify = 0;

  /// Any of them: each trip is then a path of its own.
  bool any() const {
    return split_gap > 0 || split_day || split_distance > 0 || colour_by != ColourBy::none || facts || simplify > 0;
  }
};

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
  TrackChoices track;

  /// How the settings were read, for the user to see: the file read (empty
  /// when there was none), the keys it set, each with the line that set it
  /// last, and what in it could not be used, one warning per line
  /// ("FILE:LINE: what is wrong and what was done instead").
  struct FromFile {
    std::string key;
    count_t line = 0;
  };
  std::string file;
  std::vector<FromFile> from_file;
  std::vector<std::string> warnings;
};

enum class OutputType { points, line, both };

/// The user's choices for one run, read from the window's controls (or the
/// command line) when Convert is pressed. Column positions are field
/// numbers of the header, -1 for none.
struct Selections {
  /// Path of the CSV file (the window's Text1); empty: none chosen.
  std::string Text1;
  position_t LAT_COL = no_position;
  position_t LON_COL = no_position;
  position_t ELEV_COL = no_position;
  position_t NAME_COL = no_position;
  position_t ICON_COL = no_position;
  /// Every point's icon is global_paddle, the picked image (the icon
  /// list's "<Browse>" choice); ICON_COL is then not read.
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
  /// Where to write; empty: beside the input (output_path_for), or in
  /// output_folder when that is set, under the same name.
  std::string output_path;
  std::string output_folder;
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
  TrackChoices track;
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
  /// Records written without an elevation of their own although the file
  /// has an elevation column (a point then stands on the ground, a path's
  /// vertex takes the last elevation before it): how many, the first line
  /// and its value.
  count_t no_elevation_count = 0;
  count_t no_elevation_line = 0;
  std::string no_elevation_value;
  std::string elevation_field;
  /// KML 2.2 with time fields, or a path cut into trips (which reads its
  /// times in either form): records written without a time, the first line
  /// and its value, the time fields' names; and whether the path is a
  /// LineString for that, not a track.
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
  /// What stopped a run that did not finish, as a value for the caller to
  /// act on (the window offers another place for an output that failed,
  /// the command line picks its exit status); `message` says it in words.
  struct Failure {
    enum class Side {
      none,  // no file failed: the choices were refused, the run cancelled, memory short
      input,  // a file the run reads: the CSV file, or the icon image an archive packs
      output,  // the file the run writes (or a scratch file beside it)
      build,  // this build of gridpin cannot do what was asked (a KMZ archive without libzip)
    };
    Side side = Side::none;
    /// Which file, what was being done to it, and the system's reason.
    FileFailure file;
  };
  Failure failure;
  /// What the file system did on its own that the user should hear of (a
  /// temporary file of an earlier run removed), a line each, whatever the
  /// outcome.
  std::vector<std::string> notes;
  std::string input_path;
  std::string output_path;
  /// Trips: how many the path was cut into, and the name and facts of the
  /// first max_trip_facts of them (label and value, as fact lines read),
  /// when the facts were asked for.
  struct Trip {
    std::string name;
    std::vector<std::pair<std::string, std::string>> facts;
  };
  count_t trip_count = 0;
  std::vector<Trip> trips;

  bool finished() const { return outcome == Outcome::finished; }
  /// The output could not be opened or written where it was to go (its
  /// folder missing or read-only, a full disk): another place may work.
  bool output_failed() const { return failure.side == Failure::Side::output; }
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
  /// What was left out and why, as summary_text() says it ("7 by the
  /// precision filter (HDOP above 10), 2 without a position"); empty when
  /// nothing was.
  std::string left_out_text() const;
  /// The notes of records written without something: "5 records have no
  /// elevation (first on line #7, HEIGHT "n/a"): ..." and the same for
  /// times; each a line, empty when there is nothing to say.
  std::vector<std::string> record_notes() const;
};

inline constexpr int max_problem_lines = 24;
/// A report keeps the facts of this many trips at most, so that a log cut
/// into millions of trips does not fill memory with them.
inline constexpr std::size_t max_trip_facts = 1000;

}  // namespace gridpin
