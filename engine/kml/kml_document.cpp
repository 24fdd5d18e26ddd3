/*
 * Hands out a KML document's framing as string views, one fragment per call. Each fragment method
 * empties one shared buffer, lets the writer append to it and returns a view, which holds only
 * until the next such call. The path form picked at its opening is remembered for the closing.
 */
#include "gridpin/kml_document.h"

namespace gridpin {

KmlDocument::KmlDocument(const HeaderInfo& header, const Settings& settings, const Selections& selections)
    : writer_(header, settings, selections),
      points_(selections.type != OutputType::line),
      path_(selections.type != OutputType::points) {
  // Later calls never pass the buffer again: the writer keeps appending to this one.
  writer_.write_into(text_);
}

std::string_view KmlDocument::opening() {
  text_.clear();
  writer_.start_kml();
  return text_.text;
}

std::string_view KmlDocument::path_opening(const PathFacts& facts) {
  text_.clear();
  const bool absolute = writer_.has_elevation() && facts.elevations;
  // One untimed point is enough to turn the whole path into a line string.
  track_ = writer_.writes_track() && facts.all_timed;
  if (track_) {
    writer_.prepare_track(facts.first_time, facts.last_time, absolute);
  } else {
    writer_.prepare_linestring(absolute);
  }
  return text_.text;
}

std::string_view KmlDocument::closing() {
  text_.clear();
  // Must end the same form that path_opening began, hence track_.
  if (path_ && !writes_trips()) writer_.end_linestring(track_);
  writer_.end_kml();
  return text_.text;
}

// Appends to `out` without clearing it. With M as the mark, "5,50,M" becomes "5,50,12" for
// elevation "12", and "5,50" for an empty one.
void KmlDocument::fill_elevations(std::string_view text, std::string_view elevation, std::string& out) {
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find(elevation_mark, at);
    if (mark == std::string_view::npos) {
      out += text.substr(at);
      return;
    }
    // The separator before the mark goes with it when there is nothing to
    // put in its place.
    const std::size_t end = elevation.empty() && mark > at ? mark - 1 : mark;
    // `end` never drops below `at`, or the unsigned length would wrap and copy all the remaining
    // text.
    out += text.substr(at, end - at);
    out += elevation;
    at = mark + 1;
  }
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
