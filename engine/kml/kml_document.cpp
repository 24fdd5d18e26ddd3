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
  if (path_ && !path_waits() && !writes_trips()) writer_.prepare_linestring();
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
  if (path_ && !writes_trips()) writer_.end_linestring();
  writer_.end_kml();
  return text_.text;
}

std::string_view KmlDocument::trip_opening(std::string_view name, std::string_view description) {
  text_.clear();
  writer_.open_trip_folder(name, description);
  return text_.text;
}

std::string_view KmlDocument::trip_closing() {
  text_.clear();
  writer_.close_trip_folder();
  return text_.text;
}

std::string_view KmlDocument::run_opening(const RunLook& look) {
  text_.clear();
  writer_.open_run(look);
  return text_.text;
}

std::string_view KmlDocument::run_closing() {
  text_.clear();
  writer_.close_run();
  return text_.text;
}

}  // namespace gridpin
