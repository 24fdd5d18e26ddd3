#include "gridpin/kml_document.h"

namespace gridpin {

KmlDocument::KmlDocument(const HeaderInfo& header, const Settings& settings, const Selections& selections)
    : writer_(header, settings, selections),
      points_(selections.type != OutputType::line),
      path_(selections.type != OutputType::points) {
  writer_.write_into(text_);
}

std::string_view KmlDocument::opening() {
  text_.clear();
  writer_.start_kml();
  if (path_ && !path_waits()) writer_.prepare_linestring();
  return text_.text;
}

std::string_view KmlDocument::path_opening(std::string_view first_time, std::string_view last_time) {
  text_.clear();
  if (writer_.writes_track()) {
    writer_.prepare_track(first_time, last_time);
  } else {
    writer_.prepare_linestring();
  }
  return text_.text;
}

std::string_view KmlDocument::closing() {
  text_.clear();
  if (path_) writer_.end_linestring();
  writer_.end_kml();
  return text_.text;
}

}  // namespace gridpin
