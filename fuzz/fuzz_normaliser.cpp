// Arbitrary bytes as a CSV file: the first line through the header analysis,
// every other line through the record normaliser, both as the reader hands
// them over (cleaned) and as raw bytes. Checked against the plain model of
// the rules and against what the consumers rely on.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/header.h"
#include "gridpin/normaliser.h"
#include "gridpin/record_splitter.h"
#include "gridpin/state.h"
#include "gridpin/text_reader.h"
#include "kml_doc.h"
#include "model.h"

namespace {

using namespace gridpin;

[[noreturn]] void fault(const char* what, std::string_view line) {
  std::fprintf(stderr, "normaliser fault: %s\nline: [%.*s]\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 5, "&amp;") == 0) {
      out += '&', i += 5;
    } else if (s.compare(i, 4, "&lt;") == 0) {
      out += '<', i += 4;
    } else if (s.compare(i, 4, "&gt;") == 0) {
      out += '>', i += 4;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The header analysis of `line` with the default settings, checked against
// the model; returns it for the records that follow.
HeaderInfo check_header(std::string_view line) {
  static const Settings settings;
  std::string h(line);
  while (!h.empty() && h.back() == ',') h.pop_back();
  const HeaderInfo info = process_header(h, settings);
  if (info.header_item_count != static_cast<count_t>(info.header.size())) fault("header count", line);
  const model::Header m = model::header(h, settings.hdop_field, settings.poi_field);
  if (m.names != info.header || m.lat != info.pos_lat || m.lon != info.pos_lon || m.elev != info.pos_elev ||
      m.name != info.pos_name || m.icon != info.pos_icon || m.lat_dir != info.pos_lat_dir ||
      m.lon_dir != info.pos_lon_dir || m.hdop != info.pos_hdop || m.rcr != info.pos_rcr ||
      m.has_elev != info.csv_has_elev || m.has_dir != info.csv_has_dir || m.has_hdop != info.csv_has_hdop ||
      m.has_rcr != info.csv_has_rcr || m.sep != info.separator)
    fault("header analysis differs from the model", line);
  return info;
}

// The fields of the normalised record `record`, cut at every "," with the
// comma placeholders turned back, as a record is read; one empty field for
// an empty record.
std::vector<std::string> cut(std::string_view record) {
  std::vector<std::string> fields(1);
  for (const char c : record) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c == comma_placeholder ? ',' : c;
    }
  }
  return fields;
}

// One line through the normaliser and, on its own, through the run's
// splitter: the same count, the fields the model gives, each ready for
// element content.
void check_record(std::string_view line, const HeaderInfo& header, std::string& out, bool cleaned) {
  const count_t header_count = header.header_item_count;
  const count_t n = fix_csv_data(line, header_count, header.separator, out);
  if (n != (out.empty() ? 0 : static_cast<count_t>(std::count(out.begin(), out.end(), ',')) + 1))
    fault("returned count differs from the record's", line);
  if (out.find('>') != std::string::npos) fault("raw > in a record", line);
  const std::vector<std::string> want = model::record_fields(line, header_count, header.separator);
  if (static_cast<count_t>(want.size()) != n) fault("field count differs from the model", line);
  const std::vector<std::string> fields = cut(out);
  for (std::size_t j = 0; n > 0 && j < fields.size(); ++j) {
    if (fields[j].find('<') != std::string::npos) fault("a placeholder survived the split", line);
    if (unescape(fields[j]) != want[j]) fault("field differs from the model", line);
  }
  if (cleaned) {
    // Each field of a record from the reader goes into element content as
    // it is, and the run's splitter, given the line alone, splits it so.
    std::string doc = "<kml xmlns=\"http://earth.google.com/kml/2.0\">";
    for (const std::string& f : fields) doc += "<v>" + f + "</v>";
    doc += "</kml>";
    if (!reliability::kml_problem(doc).empty()) fault("record is not XML content", line);
    if (line.empty()) return;
    static RecordSplitter records;
    static RecordFields split;
    records = RecordSplitter(header_count, header.separator);
    records.reset(line);
    count_t count = -1;
    if (records.next(count, split) != RecordSplitter::Line::record) fault("the splitter sees no record", line);
    if (count != n) fault("the splitter counts otherwise", line);
    if (split.size() != fields.size()) fault("the splitter gives another number of fields", line);
    for (std::size_t j = 0; j < fields.size(); ++j)
      if (split[j] != fields[j]) fault("the splitter gives another field", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HeaderInfo header;
  std::string out;

  // As the run sees it: lines from the reader.
  TextReader reader = make_string_reader(std::string(bytes), 64);
  bool first = true;
  while (!reader.AtEndOfStream()) {
    std::string line(reader.ReadLine());
    if (first) {
      header = check_header(line);
      first = false;
    } else {
      check_record(line, header, out, true);
    }
  }

  // Raw bytes, never cleaned: nothing may break on them either.
  std::size_t start = 0;
  first = true;
  while (start <= bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (first) {
      header = check_header(line);
      first = false;
    } else {
      check_record(line, header, out, false);
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }

  // The run's road: all the lines after the first as one chunk, through the
  // one-scan splitter, must come out as LineSplitter and fix_csv_data give
  // them.
  LineSplitter lines(bytes);
  std::string_view line;
  lines.next(line);
  const std::string_view chunk = lines.rest();
  const count_t header_count = header.header_item_count;
  RecordSplitter records(header_count, header.separator);
  records.reset(chunk);
  LineSplitter expected_lines(chunk);
  static RecordFields fast;
  count_t count = 0;
  for (RecordSplitter::Line l; (l = records.next(count, fast)) != RecordSplitter::Line::end;) {
    if (!expected_lines.next(line)) fault("record splitter gives more lines", chunk);
    if ((l == RecordSplitter::Line::empty) != line.empty()) fault("record splitter sees another empty line", line);
    if (line.empty()) continue;
    const count_t want = fix_csv_data(line, header_count, header.separator, out);
    if (count != want) fault("record splitter count", line);
    const std::vector<std::string> slow = cut(out);
    if (fast.size() != slow.size()) fault("record splitter gives another number of fields", line);
    for (std::size_t j = 0; j < slow.size(); ++j)
      if (fast[j] != slow[j]) fault("record splitter field differs", line);
  }
  if (expected_lines.next(line)) fault("record splitter gives fewer lines", chunk);
  return 0;
}
