#include "gridpin/state.h"

#include "gridpin/failure.h"

namespace gridpin {

Selections default_selections(const HeaderInfo& header, const Settings& settings, std::string path) {
  Selections s;
  s.Text1 = std::move(path);
  s.LAT_COL = header.pos_lat;
  s.LON_COL = header.pos_lon;
  s.ELEV_COL = header.pos_elev;
  s.NAME_COL = header.pos_name;
  s.ICON_COL = header.pos_icon;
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

std::string RunReport::finished_text() const { return "Finished!\r\n\r\n" + processed_text(); }

std::string RunReport::problem_text() const {
  std::string s;
  for (const std::string& p : problems) {
    s += p;
    s += "\r\n";
  }
  return s;
}

std::string RunReport::not_a_number_text() const {
  if (not_a_number_count == 0) return {};
  return std::to_string(not_a_number_count) +
         " records have a latitude or longitude that is not a number, first on line #" +
         std::to_string(not_a_number_line);
}

std::string FileFailure::message() const {
  switch (action) {
    case FileAction::none: return {};
    case FileAction::opening_for_reading: return "Cannot open " + path + " for reading: " + reason;
    case FileAction::opening_for_writing: return "Cannot open " + path + " for writing: " + reason;
    case FileAction::reading: return "Cannot read " + path + ": " + reason;
    case FileAction::writing: break;
  }
  return "Cannot write " + path + ": " + reason;
}

}  // namespace gridpin
