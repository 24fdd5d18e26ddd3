/*
 * Builds the texts a user reads about the program and about a conversion: window caption, help,
 * key list, about text and the messages that sum up a run. The help and key texts never change, so
 * each is built once on first call and then handed out by reference; the other functions return a
 * fresh string. The run messages only read the report, header and settings passed in, so they
 * describe the counts as they stand at the call and suit a run that has ended. Counts with a noun
 * go through count_of, and the full finished report starts from finished_text. Lines are separated
 * by CR LF throughout.
 */
#include "gridpin/window_texts.h"

#include <algorithm>
#include <array>

#include "gridpin/first_records.h"
#include "gridpin/typed_path.h"
#include "gridpin/version.h"

namespace gridpin {

// With "a.csv" the result is "a.csv - gridpin v" plus the version; an empty name gives the program
// part alone, without the dash. The version is joined to the literal before it at compile time, so
// the macro must be a string literal.
std::string window_caption(std::string_view file_name) {
  std::string caption = "gridpin v" GRIDPIN_VERSION;
  if (file_name.empty()) return caption;
  return std::string(file_name) + " - " + caption;
}

const std::string& help_text() {
  // The lambda runs once, at the first call, and the static string lives until the program ends,
  // so callers may keep the reference.
  static const std::string text = [] {
    // The size must follow the number of entries: too small does not compile, while too large adds
    // empty views that show up as blank lines at the end. Two literals with no comma between them
    // form one entry, which is how the long tips are wrapped.
    static constexpr std::array<std::string_view, 23> lines = {
        "To convert a CSV file to a KML file;",
        "",
        "1) Select a CSV file by clicking the browse button (top right).",
        "2) Once selected the file will be processed to show what fields can be used.",
        "3) Select a Latitude field from the drop down.",
        "4) Select a Longitude field from the drop down.",
        "5) Select an Elevation field from the drop down.",
        "6) Select a Name field from the drop down.",
        "7) Select an Icon field from the drop down.",
        "8) Select the fields you want in the description for each point.",
        "9) Press convert!",
        "",
        "TIPS:",
        "",
        "1) Google Earth requires Latitude/Longitude to be in decimal degrees.",
        "2) Co-ordinates should be signed in the CSV file i.e. 75W should be -75. You can use additional fields "
        "named N/S & E/W to dictate co-ordinate direction.",
        "3) Google Earth requires Elevation in meters.",
        "4) Elevation will be converted to meters if the elevation field contains the letters 'ft' (for feet) eg "
        "100ft will be converted to 30.48m",
        "5) Fields that are automatically recognised are LAT_DEC, LONG_DEC, NAME, ICON and ELEVATION these will be "
        "selected as the Latitude, Longitude and Elevation if they are present in the file (they can be "
        "overridden).",
        "6) The more fields that are used in the description the bigger the file.",
        "7) Valid icon names are listed under the Google Earth sub-folder \\res\\paddle e.g. ylw-stars-lv.png - all "
        "that is required is the image name.",
        "8) The icon base folder (i.e. paddle) can be changed in the setup.ini file.",
        "9) See the setup.ini file for additional settings.",
    };
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The break goes before each entry except the first, so the text does not end with an empty
      // line.
      if (i > 0) joined += "\r\n";
      joined += lines[i];
    }
    return joined;
  }();
  return text;
}

const std::string& keys_text() {
  // The pieces join into one literal, so a line ends only where \r\n is written; the Alt entry
  // spans three source lines but is a single line of text.
  static const std::string text =
      "Keys of the gridpin window\r\n\r\n"
      "Tab, Shift+Tab: the next or the previous control, down the left column, then the right one\r\n"
      "Alt and an underlined letter: that control (Alt+L Latitude, Alt+O Longitude, Alt+E Elevation, Alt+N Name, "
      "Alt+I Icon, Alt+C Line Colour, Alt+W Line Width, Alt+P, Alt+S, Alt+B the output type, Alt+F Follow ground, "
      "Alt+D Description, Alt+U Output; Alt+H, Alt+T, Alt+R the help, the track and the first rows)\r\n"
      "Return, Enter: presses the focused button, Convert anywhere else; in the path box it reads the path\r\n"
      "Up, Down: the output type, or a list's entry (\"<Browse>\" is chosen with Enter, not by passing it)\r\n"
      "Alt+Down, Space: opens a list, the line colour picker, the output's menu, the recent files of \"...\"\r\n"
      "Ctrl+O: choose a CSV file\r\n"
      "F1: these keys\r\n"
      "Ctrl+Q: close gridpin";
  return text;
}

std::string about_text() {
  return "gridpin " GRIDPIN_VERSION
         "\r\n\r\nConverts CSV files of positions (GPS logs, lists of places) into KML documents for Google "
         "Earth.\r\n\r\nMIT licence.";
}

// Only exactly 1 takes the singular, so 0 gives "0 records". The caller supplies both forms, which
// allows phrases such as "point of interest" whose plural is not a plain added s.
std::string count_of(count_t n, std::string_view one, std::string_view many) {
  return with_thousands(n) + ' ' + std::string(n == 1 ? one : many);
}

std::string finished_text(const RunReport& report) {
  return "Finished!\r\n\r\nProcessed " + with_thousands(report.processed()) + " records";
}

std::string nothing_written_text(const RunReport& report, const HeaderInfo& header, const Settings& settings) {
  // An empty result means that something was converted and there is nothing to explain. The
  // reasons below may say "every" only because no record was processed.
  if (report.processed() != 0) return {};
  const std::string hdop = settings.hdop_field + " above " + std::to_string(settings.hdop_max);
  const bool wrong = report.wrong_field_count > 0, filtered = report.precision_left_out > 0;
  const bool other = report.too_long_count > 0 || report.no_position_count > 0;
  std::string why;
  // A cause gets its own sentence only when it, or the wrong-count and filter pair, accounts for
  // everything. The test for unreadable positions alone must stay ahead of the general one, since
  // it also satisfies "other". For example, 3 lines with a wrong field count and 2 without a
  // position match none of the specific tests and get the breakdown from left_out_text. The last
  // branch is reached only when all four counts are zero.
  if (wrong && !filtered && !other)
    why = "every line has a wrong number of fields (each should have " +
          count_of(header.header_item_count, "field", "fields") + ", as the header has)";
  else if (!wrong && filtered && !other)
    why = "the precision filter left out every record (" + hdop + ")";
  else if (wrong && filtered && !other)
    why = "every line has a wrong number of fields or was left out by the precision filter (" + hdop + ")";
  else if (report.no_position_count > 0 && !wrong && !filtered && report.too_long_count == 0)
    why = "no record has a latitude and longitude that can be read";
  else if (other)
    why = "every record was left out: " + report.left_out_text();
  else
    why = "the file has no records below its header line";
  return "Nothing was converted: " + why + ".\r\n\r\n" + native_path(report.output_path) +
         " holds a document with no placemarks and no path.";
}

std::string problem_report_text(const RunReport& report, const HeaderInfo& header) {
  // What the file system cleaned up on its own, the faulty lines, how
  // many fields each should have, then what some records were written
  // without.
  std::string problems;
  for (const std::string& note : report.notes) problems += note + "\r\n";
  problems += report.problem_text();
  // The expected field count is given only when some line was faulty in its field count or too
  // long, so notes alone do not bring it up.
  if (report.wrong_field_count + report.too_long_count != 0)
    problems +=
        "Each line should have " + count_of(header.header_item_count, "field", "fields") + ", as the header has.";
  for (const std::string& note : report.record_notes()) {
    // The sentence about field counts has no line break of its own, so one is added before the
    // first record note. Text that already ends in a newline, or is still empty, gets none, which
    // avoids a blank line.
    if (!problems.empty() && problems.back() != '\n') problems += "\r\n";
    problems += note + "\r\n";
  }
  return problems;
}

std::string finished_report_text(const RunReport& report, const Selections& selections, const HeaderInfo& header,
                                 const Settings& settings) {
  std::string shown = finished_text(report);
  shown += "\r\n\r\nWritten to " + native_path(report.output_path);
  if (selections.type == OutputType::both)
    shown += "\r\n" + count_of(report.csv_line_count_p, "point of interest", "points of interest") +
             ", and a path through " + count_of(report.csv_line_count_l, "point", "points");
  // The filter counts as active only if the header has the field and its position is a real
  // column: with 8 fields, positions 0 to 7 pass. The count is then shown even when it is 0, which
  // tells the user that the filter ran and removed nothing.
  if (header.csv_has_hdop && header.pos_hdop >= 0 && header.pos_hdop < header.header_item_count) {
    shown += "\r\n" + count_of(report.precision_left_out, "record", "records") + " left out by the precision filter (" +
             settings.hdop_field + " above " + std::to_string(settings.hdop_max) + ")";
  } else {
    shown += "\r\nNo precision filter: the file has no " + settings.hdop_field + " field";
  }
  if (report.no_position_count != 0)
    shown += "\r\n" + count_of(report.no_position_count, "record", "records") +
             " left out for a latitude or longitude that cannot be read";
  // The facts of the first few trips, each on a line of its own.
  constexpr std::size_t shown_trips = 5;
  // Stops at the shorter of the stored trips and the limit of five.
  for (std::size_t i = 0; i < report.trips.size() && i < shown_trips; ++i) {
    const RunReport::Trip& trip = report.trips[i];
    shown += "\r\n\r\n" + trip.name;
    for (const auto& [label, value] : trip.facts) shown += "\r\n" + label + ": " + value;
  }
  // trip_count can be larger than the number of trips stored with details, so the rest is worked
  // out from the trips listed above: 12 trips with 5 listed gives "(and 7 more trips)", and with
  // only 3 stored it gives 9. When no trip details are stored the line is dropped, as "more" would
  // have nothing to refer to.
  if (report.trip_count > static_cast<count_t>(std::min(report.trips.size(), shown_trips)) && !report.trips.empty())
    shown += "\r\n\r\n(and " +
             count_of(report.trip_count - static_cast<count_t>(std::min(report.trips.size(), shown_trips)), "more trip",
                      "more trips") +
             ")";
  return shown;
}

}  // namespace gridpin
