/*
 * Turns the plain records of a conversion into starting choices and into the text the user reads.
 * Header analysis and settings are copied into a run's selections before it starts; afterwards the
 * report's counters are worded as a summary, a problem list and notes. The report methods are
 * const and derive their text from the fields at each call, so the counters must be final before
 * the text is asked for.
 */
#include "gridpin/state.h"

#include "gridpin/failure.h"

namespace gridpin {

// Fields not assigned here keep their initial values in Selections: points as output type, no
// coordinate reference system, no output path. A column position of -1 is passed on unchanged and
// still means none.
Selections default_selections(const HeaderInfo& header, const Settings& settings, std::string path) {
  Selections s;
  s.Text1 = std::move(path);
  s.LAT_COL = header.pos_lat;
  s.LON_COL = header.pos_lon;
  s.ELEV_COL = header.pos_elev;
  s.NAME_COL = header.pos_name;
  s.ICON_COL = header.pos_icon;
  // One entry for each name in the header vector; header_item_count is not consulted.
  s.FIELDS.assign(header.header.size(), true);
  s.line_color = settings.line_color;
  s.line_width = settings.line_width;
  s.kml_form = settings.kml_form;
  s.kmz = settings.kmz;
  s.time_fields = settings.time_fields;
  s.time_zone = settings.time_zone;
  s.track = settings.track;
  return s;
}

// std::to_string of an integer looks at no locale: "1234", never "1.234".
std::string RunReport::processed_text() const { return "Processed " + std::to_string(processed()) + " records"; }

// The number is placemarks plus path tuples, not records_read: 7 placemarks and a path of 1199
// points give "Processed 1206 records".
std::string RunReport::finished_text() const { return "Finished!\r\n\r\n" + processed_text(); }

std::string RunReport::problem_text() const {
  std::string s;
  for (const std::string& p : problems) {
    s += p;
    s += "\r\n";
  }
  return s;
}

namespace {

// "1 record", "2 records": a count and its noun.
std::string count_of(count_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so 0 reads "0 records".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string RunReport::summary_text() const {
  std::string s = count_of(records_read, "record", "records") + " read: ";
  // Built whatever the type, and used only by the two cases that write a path.
  const std::string path = "a path of " + count_of(csv_line_count_l, "point", "points");
  switch (type) {
    case OutputType::points: s += count_of(csv_line_count_p, "placemark", "placemarks"); break;
    case OutputType::line: s += path; break;
    case OutputType::both: s += count_of(csv_line_count_p, "placemark", "placemarks") + " and " + path; break;
  }
  s += " written";
  const std::string left_out = left_out_text();
  if (!left_out.empty()) s += "; left out: " + left_out;
  return s;
}

// Reasons appear in a fixed order and only when their count is not zero. With none, the result is
// empty, which summary_text() tests before adding "; left out: ".
std::string RunReport::left_out_text() const {
  std::vector<std::string> left_out;
  if (wrong_field_count != 0)
    left_out.push_back(std::to_string(wrong_field_count) + " with the wrong number of fields");
  if (too_long_count != 0) left_out.push_back(std::to_string(too_long_count) + " too long to read (MAX_LINE_MIB)");
  if (precision_left_out != 0)
    left_out.push_back(std::to_string(precision_left_out) + " by the precision filter (" + precision_filter + ")");
  if (no_position_count != 0) left_out.push_back(std::to_string(no_position_count) + " without a position");
  std::string s;
  for (std::size_t i = 0; i < left_out.size(); ++i) s += (i == 0 ? "" : ", ") + left_out[i];
  return s;
}

// Holds at most two notes, elevation before time.
std::vector<std::string> RunReport::record_notes() const {
  std::vector<std::string> notes;
  if (no_elevation_count != 0) {
    std::string s = count_of(no_elevation_count, "record has", "records have") +
                    " no elevation that can be read, first on line #" + std::to_string(no_elevation_line) + " (" +
                    elevation_field + " \"" + no_elevation_value + "\"): ";
    const std::string points =
        no_elevation_count == 1 ? "its point stands on the ground" : "their points stand on the ground";
    const std::string path =
        path_without_elevations ? "the path lies on the ground" : "the path keeps the elevation before them";
    // With both outputs the two consequences are joined by a comma; otherwise only the one for the
    // written type is given.
    s += type == OutputType::points ? points : type == OutputType::line ? path : points + ", " + path;
    notes.push_back(std::move(s));
  }
  if (no_time_count != 0) {
    std::string s = count_of(no_time_count, "record has", "records have") +
                    " no time that can be read, first on line #" + std::to_string(no_time_line) + " (" + time_fields +
                    " \"" + no_time_value + "\", " + no_time_reason + ")";
    // Tested before trip_count, so a path that fell back to a plain line says so even when it was
    // also cut into trips.
    if (path_without_times) {
      s += ": the path is a line without times, not a track";
    } else if (trip_count != 0) {
      // A path cut into trips reads its times for the gaps, days, speeds
      // and facts, in either form.
      s += no_time_count == 1 ? ": the trips are cut and measured without it"
                              : ": the trips are cut and measured without them";
    } else {
      s += no_time_count == 1 ? ": its point has no time stamp" : ": their points have no time stamp";
    }
    notes.push_back(std::move(s));
  }
  return notes;
}

std::string FileFailure::message() const {
  switch (action) {
    case FileAction::none: return {};
    case FileAction::opening_for_reading: return "Cannot open " + path + " for reading: " + reason;
    case FileAction::opening_for_writing: return "Cannot open " + path + " for writing: " + reason;
    case FileAction::reading: return "Cannot read " + path + ": " + reason;
    case FileAction::writing: break;
  }
  // Reached by the writing case, which leaves the switch so that the function ends in a return.
  return "Cannot write " + path + ": " + reason;
}

}  // namespace gridpin
