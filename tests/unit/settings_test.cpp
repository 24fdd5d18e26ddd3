#include <gtest/gtest.h>

#include "gridpin/state.h"
#include "gridpin/settings.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/disk_file_system.h"

using namespace gridpin;

namespace {

// The settings as one comparable value.
struct Values {
  std::string hdop_field = "HDOP";
  int hdop_max = 10;
  std::string poi_field = "RCR";
  std::string poi_type = "B";
  int line_width = 1;
  std::string line_color = "FF0000FF";
  int poi_interval = 1;
  std::string ico_folder = "paddle";
  std::string ico_url;
  int csv_separator = 0;
  friend bool operator==(const Values&, const Values&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Values& s) {
    return os << s.hdop_field << '|' << s.hdop_max << '|' << s.poi_field << '|' << s.poi_type << '|' << s.line_width
              << '|' << s.line_color << '|' << s.poi_interval << '|' << s.ico_folder << '|' << s.ico_url << '|'
              << s.csv_separator;
  }
};

Values of(const Settings& s) {
  return {s.hdop_field, s.hdop_max,     s.poi_field,  s.poi_type, s.line_width,
          s.line_color, s.poi_interval, s.ico_folder, s.ico_url, s.csv_separator};
}

template <class F>
Values with(F change) {
  Values s;
  change(s);
  return s;
}

}  // namespace

TEST(Settings, KeysValuesAndTheirRules) {
  struct Case {
    const char* name;
    std::string text;
    Values expected;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only comments and blank lines", "# a comment\r\n\r\n#LINE_WIDTH=5\r\n", {}},
      {"every key", "HDOP_FIELD=GPS_HDOP\r\nHDOP_MAX=4\r\nPOI_FIELD=TYPE\r\nPOI_TYPE=X\r\nLINE_WIDTH=3\r\n"
                    "LINE_COLOR=7f00ff00\r\nPOI_INTERVAL=5\r\nICON_FOLDER=pins\r\nICON_URL=http://x/icons\r\n",
       {"GPS_HDOP", 4, "TYPE", "X", 3, "7F00FF00", 5, "pins", "http://x/icons/"}},
      {"empty width keeps the default", "LINE_WIDTH=\r\n", {}},
      {"empty icon folder empties it", "ICON_FOLDER=\r\n", with([](Values& s) { s.ico_folder = ""; })},
      {"fraction rounds half to even up", "LINE_WIDTH=7.5", with([](Values& s) { s.line_width = 8; })},
      {"fraction rounds half to even down", "LINE_WIDTH=6.5", with([](Values& s) { s.line_width = 6; })},
      {"space after = is fine for numbers", "LINE_WIDTH= 3", with([](Values& s) { s.line_width = 3; })},
      {"lower-case key matches nothing", "line_width=3", {}},
      {"space before = matches nothing", "LINE_WIDTH =3", {}},
      {"a second = ends the value", "POI_TYPE=B=C", with([](Values& s) { s.poi_type = "B"; })},
      {"later line wins", "HDOP_MAX=4\r\nHDOP_MAX=6", with([](Values& s) { s.hdop_max = 6; })},
      {"later empty value undoes nothing", "HDOP_MAX=4\r\nHDOP_MAX=", with([](Values& s) { s.hdop_max = 4; })},
      {"bare LF ends lines too", "LINE_WIDTH=3\nHDOP_MAX=4\n",
       with([](Values& s) { s.line_width = 3, s.hdop_max = 4; })},
      {"url ending in / stays", "ICON_URL=http://x/", with([](Values& s) { s.ico_url = "http://x/"; })},
      {"empty url stays empty", "ICON_URL=", {}},
      {"colour upper-cased", "LINE_COLOR=ff00aa11", with([](Values& s) { s.line_color = "FF00AA11"; })},
      {"not a number is ignored", "HDOP_MAX=ten\r\nLINE_WIDTH=1e3", {}},
      {"beyond 16 bits is ignored", "HDOP_MAX=40000\r\nPOI_INTERVAL=-99999", {}},
      {"a line without = is ignored", "LINE_WIDTH\r\nHDOP_MAX=3", with([](Values& s) { s.hdop_max = 3; })},
      {"indented # is no comment", " #x=1\r\nHDOP_MAX=3", with([](Values& s) { s.hdop_max = 3; })},
      {"separator ;", "CSV_SEPARATOR=;", with([](Values& s) { s.csv_separator = ';'; })},
      {"separator ,", "CSV_SEPARATOR=,", with([](Values& s) { s.csv_separator = ','; })},
      {"separator tab", "CSV_SEPARATOR=tab", with([](Values& s) { s.csv_separator = '\t'; })},
      {"separator |", "CSV_SEPARATOR=|", with([](Values& s) { s.csv_separator = '|'; })},
      {"separator auto after another", "CSV_SEPARATOR=;\r\nCSV_SEPARATOR=auto", {}},
      {"unknown separator is ignored", "CSV_SEPARATOR=;\r\nCSV_SEPARATOR=:\r\nCSV_SEPARATOR=TAB\r\nCSV_SEPARATOR=",
       with([](Values& s) { s.csv_separator = ';'; })},
      {"negative values are kept", "LINE_WIDTH=-3\r\nPOI_INTERVAL=-2",
       with([](Values& s) { s.line_width = -3, s.poi_interval = -2; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(of(apply_settings_text(c.text)), c.expected);
  }
}

TEST(Settings, ReadThroughTheFileFacility) {
  MemoryFileSystem fs;
  fs.files["/prog/setup.ini"] = "\xEF\xBB\xBFLINE_WIDTH=4\r\n";
  EXPECT_EQ(read_settings(fs, "/prog/setup.ini").line_width, 4);  // the byte-order mark does not spoil the first key

  EXPECT_EQ(of(read_settings(fs, "/prog/missing.ini")), Values{});
}

TEST(Settings, SampleFileHoldsTheDefaults) {
  DiskFileSystem fs;
  EXPECT_EQ(of(read_settings(fs, GRIDPIN_TEST_DATA "/../../setup.ini")), Values{});
}
