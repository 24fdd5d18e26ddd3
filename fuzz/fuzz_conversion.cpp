// A whole conversion from arbitrary bytes, in memory.
//
// Input layout: byte 0 chooses the run (bits 0-1 the output type, bit 2
// "follow ground", bit 3 no description fields, bit 4 the "<Browse>" icon,
// bit 5 an elevation field other than the recognised one, bit 6 a disk that
// fills up, bit 7 an earlier output to keep); then the bytes of setup.ini up
// to the first 0x1E; then the bytes of the CSV file. Without a 0x1E there is
// no setup.ini at all.
//
// Whatever the bytes: no crash, and a finished run leaves well-formed UTF-8
// KML with one placemark per point written (plus the path); a run that does
// not finish leaves the earlier output byte for byte. A second run in small
// chunks on worker threads must end the same way with the same bytes, and a
// third in the KML 2.2 form with time stamps the same way with the same
// points, in well-formed XML.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "gridpin/time_stamp.h"
#include "kml_doc.h"

namespace {

// The point placemarks anywhere in the document, trips' folders included.
gridpin::count_t point_placemarks(const xmlNode* n) {
  gridpin::count_t points = 0;
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (gridpin::reliability::node_name(c) == "Placemark" && gridpin::reliability::child(c, "Point")) ++points;
    points += point_placemarks(c);
  }
  return points;
}

using namespace gridpin;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "conversion fault: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryFileSystem fs;
  fs.block_size = 16 + (flags & 0x30);
  const std::string input = "/data/Log.csv", output = "/data/log.kml", settings_path = "/prog/setup.ini";
  std::size_t split = rest.find('\x1e');
  if (split != std::string_view::npos) {
    fs.files[settings_path] = std::string(rest.substr(0, split));
    rest.remove_prefix(split + 1);
  }
  fs.files[input] = std::string(rest);
  const std::string old_output = "previous output\r\n";
  if (flags & 0x80) fs.files[output] = old_output;
  if (flags & 0x40) fs.fail_after_bytes = rest.size() / 2;

  const Settings settings = read_settings(fs, settings_path);
  const HeaderLoad load = load_header(fs, input, settings);
  if (load.problem) return 0;
  const HeaderInfo& header = load.info;

  Selections sel = default_selections(header, settings, input);
  const count_t n = header.header_item_count;
  if (n > 0) {
    // Select something even when the header names nothing we know, so that
    // records of any shape reach the writers.
    if (sel.LAT_COL < 0) sel.LAT_COL = 0;
    if (sel.LON_COL < 0) sel.LON_COL = n - 1;
    if (flags & 0x20) sel.ELEV_COL = static_cast<position_t>(size % static_cast<std::size_t>(n));
  }
  sel.type = static_cast<OutputType>((flags & 3) % 3);
  sel.opt_tess = flags & 4;
  if (flags & 8) sel.FIELDS.clear();
  if (flags & 0x10) {
    sel.ICON_COL_browse = true;
    sel.ICON_COL = 0;
    sel.global_paddle = settings.poi_type;  // any text the settings gave
  }

  // Trips, when the settings ask for none, from what the input's size says:
  // cut by time, by distance or by date, coloured, measured, simplified.
  if (!sel.track.any()) {
    switch (size % 5) {
      case 1: sel.track.split_gap = 10; break;
      case 2:
        sel.track.colour_by = ColourBy::speed;
        sel.track.facts = true;
        break;
      case 3:
        sel.track.split_distance = 100;
        sel.track.colour_by = ColourBy::elevation;
        sel.track.simplify = 3;
        break;
      case 4:
        sel.track.split_day = true;
        sel.track.colour_by = ColourBy::trip;
        break;
      default: break;
    }
  }
  const bool trips = sel.track.any() && sel.type != OutputType::points;

  // The same run again, shared out among threads in chunks of a few bytes:
  // it must end the same way and write the same bytes.
  MemoryFileSystem chunked_fs = fs;
  MemoryFileSystem fs22 = fs;
  RunTuning tuning;
  tuning.threads = 2 + size % 3;
  tuning.chunk_bytes = 1 + size % 61;
  tuning.parallel_from = 0;

  const RunReport report = run_conversion(fs, header, settings, sel);
  const RunReport chunked = run_conversion(chunked_fs, header, settings, sel, {}, tuning);
  if (chunked.outcome != report.outcome || chunked.message != report.message)
    fault("the chunked run ended otherwise: " + chunked.message);
  if (chunked_fs.files != fs.files) fault("the chunked run left other files");
  if (report.finished() &&
      (chunked.problems != report.problems || chunked.problem_count != report.problem_count ||
       chunked.csv_line_count_p != report.csv_line_count_p || chunked.csv_line_count_l != report.csv_line_count_l))
    fault("the chunked run counted otherwise");
  // The KML 2.2 form of the same run, with time stamps from whatever
  // fields look like times (the first field when none does): the same
  // records through the same filters, so it ends as the 2.0 run did, with
  // the same points; a track leaves out the records without a time.
  {
    Selections sel22 = sel;
    sel22.kml_form = KmlForm::kml22;
    if (n > 0 && !find_time_columns(header.header, "").any()) sel22.time_fields = header.header[0];
    sel22.time_zone = static_cast<int>(size % 1681) - 840;
    const RunReport r22 = run_conversion(fs22, header, settings, sel22, {}, tuning);
    // A disk that fills up may fill at another point of the longer document.
    if (!(flags & 0x40) && r22.outcome != report.outcome) fault("the KML 2.2 run ended otherwise: " + r22.message);
    if (!r22.finished() && r22.message.empty()) fault("a KML 2.2 run that did not finish says nothing");
    if (r22.finished()) {
      if (r22.csv_line_count_p != report.csv_line_count_p) fault("the KML 2.2 run wrote other points");
      auto out22 = fs22.files.find(output);
      if (out22 == fs22.files.end()) fault("the KML 2.2 run finished without an output");
      std::string why22;
      reliability::XmlDoc doc22 = reliability::parse_xml(out22->second, why22);
      if (!doc22) fault("KML 2.2 output is not well-formed UTF-8 XML: " + why22);
      if (trips) {
        if (point_placemarks(xmlDocGetRootElement(doc22.get())) != r22.csv_line_count_p)
          fault("KML 2.2 points in the trips differ from the count");
      } else {
        const auto marks22 = reliability::placemarks(doc22.get());
        const bool path22 = sel.type != OutputType::points;
        if (static_cast<count_t>(marks22.size()) != r22.csv_line_count_p + (path22 ? 1 : 0))
          fault("KML 2.2 placemarks differ from the count");
        if (path22 &&
            static_cast<count_t>(reliability::path_tuples(marks22.back().coordinates).size()) != r22.csv_line_count_l)
          fault("KML 2.2 path positions differ from the count");
      }
    }
  }

  auto it = fs.files.find(output);
  if (!report.finished()) {
    if (report.message.empty()) fault("a run that did not finish says nothing");
    if (flags & 0x80) {
      if (it == fs.files.end() || it->second != old_output) fault("the earlier output was lost");
    } else if (it != fs.files.end()) {
      fault("a run that did not finish left an output");
    }
    return 0;
  }
  if (it == fs.files.end()) fault("finished without an output");
  std::string why;
  reliability::XmlDoc doc = reliability::parse_xml(it->second, why);
  if (!doc) fault("output is not well-formed UTF-8 XML: " + why);
  // Cut into trips, the path is runs in folders and its vertices may be
  // simplified away: the points are what can be counted.
  if (trips) {
    if (point_placemarks(xmlDocGetRootElement(doc.get())) != report.csv_line_count_p)
      fault("points in the trips differ from the count");
    return 0;
  }
  const auto marks = reliability::placemarks(doc.get());
  const bool path = sel.type != OutputType::points;
  if (static_cast<count_t>(marks.size()) != report.csv_line_count_p + (path ? 1 : 0))
    fault("placemarks in the file differ from the count");
  if (path &&
      static_cast<count_t>(reliability::path_tuples(marks.back().coordinates).size()) != report.csv_line_count_l)
    fault("path tuples differ from the count");
  return 0;
}
