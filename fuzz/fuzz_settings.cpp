// Arbitrary bytes as setup.ini, read the way the programs read it (through
// the text-file reader) and also handed straight to the line rules. Checked
// against a plain reading of the key=value rules.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gridpin/memory_file_system.h"
#include "gridpin/settings.h"
#include "gridpin/state.h"
#include "gridpin/text_reader.h"
#include "model.h"

namespace {

using namespace gridpin;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "settings fault: %s\n", what);
  std::abort();
}

// The settings as a person reading the rules would set them.
Settings expected(std::string_view text) {
  Settings s;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string line(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    value = value.substr(0, value.find('='));
    auto whole = [&](std::int16_t& var) {
      auto v = model::number(value);
      if (!v) return;
      double r = std::nearbyint(*v);
      if (r >= -32768 && r <= 32767) var = static_cast<std::int16_t>(r);
    };
    auto text_value = [&](std::string& var) {
      if (!value.empty()) var = value;
    };
    if (key == "HDOP_FIELD") text_value(s.hdop_field);
    if (key == "HDOP_MAX") whole(s.hdop_max);
    if (key == "POI_FIELD") text_value(s.poi_field);
    if (key == "POI_TYPE") text_value(s.poi_type);
    if (key == "LINE_WIDTH") whole(s.line_width);
    if (key == "LINE_COLOR") text_value(s.line_color);
    if (key == "POI_INTERVAL") whole(s.poi_interval);
    if (key == "ICON_FOLDER") s.ico_folder = value;
    if (key == "ICON_URL" && !value.empty()) s.ico_url = value.back() == '/' ? value : value + "/";
    if (key == "CSV_SEPARATOR") {
      if (value == "," || value == ";" || value == "|") s.csv_separator = value[0];
      if (value == "tab") s.csv_separator = '\t';
      if (value == "auto") s.csv_separator = 0;
    }
  }
  s.line_color = model::upper(s.line_color);
  return s;
}

void compare(const Settings& got, const Settings& want) {
  if (got.hdop_field != want.hdop_field) fault("HDOP_FIELD");
  if (got.hdop_max != want.hdop_max) fault("HDOP_MAX");
  if (got.poi_field != want.poi_field) fault("POI_FIELD");
  if (got.poi_type != want.poi_type) fault("POI_TYPE");
  if (got.line_width != want.line_width) fault("LINE_WIDTH");
  if (got.line_color != want.line_color) fault("LINE_COLOR");
  if (got.poi_interval != want.poi_interval) fault("POI_INTERVAL");
  if (got.ico_folder != want.ico_folder) fault("ICON_FOLDER");
  if (got.ico_url != want.ico_url) fault("ICON_URL");
  if (got.csv_separator != want.csv_separator) fault("CSV_SEPARATOR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  compare(apply_settings_text(bytes), expected(bytes));

  // Through the reader, as the programs do: the text arrives cleaned.
  MemoryFileSystem fs;
  fs.block_size = 16;
  fs.files["/setup.ini"] = bytes;
  const Settings read = read_settings(fs, "/setup.ini");
  TextReader reader = make_string_reader(bytes, 16);
  compare(read, expected(reader.ReadAll()));
  return 0;
}
