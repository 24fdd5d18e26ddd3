#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "gridpin/disk_file_system.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/setting_keys.h"
#include "gridpin/settings.h"
#include "gridpin/state.h"
#include "process.h"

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
          s.line_color, s.poi_interval, s.ico_folder, s.ico_url,  s.csv_separator};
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
      {"every key",
       "HDOP_FIELD=GPS_HDOP\r\nHDOP_MAX=4\r\nPOI_FIELD=TYPE\r\nPOI_TYPE=X\r\nLINE_WIDTH=3\r\n"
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
  EXPECT_EQ(of(read_settings(fs, GRIDPIN_SOURCE_DIR "/setup.ini")), Values{});
}

// The table of keys against what the settings start from, the sample file
// and README: each must say what the table says.
TEST(SettingKeys, DefaultsAreWhatSettingsStartFrom) {
  for (const SettingKey& key : setting_keys()) {
    SCOPED_TRACE(key.key);
    EXPECT_EQ(key.shown(Settings{}), key.default_value);
    Settings taken;
    EXPECT_TRUE(key.take(taken, key.default_value));
    EXPECT_EQ(key.shown(taken), key.default_value);
    EXPECT_EQ(find_setting_key(key.key), &key);
  }
}

// Each key takes a value other than its default and shows it back as
// setup.ini would write it; a value it cannot use changes nothing.
TEST(SettingKeys, TakeAndShowEveryKey) {
  struct Case {
    const char* key;
    const char* value;
    const char* shown;  // after the value is taken
    const char* unusable;  // a value the key refuses; nullptr for text keys
  };
  const Case cases[] = {
      {"HDOP_FIELD", "GPS_HDOP", "GPS_HDOP", nullptr},
      {"HDOP_MAX", "4.5", "4", "ten"},
      {"POI_FIELD", "TYPE", "TYPE", nullptr},
      {"POI_TYPE", "X", "X", nullptr},
      {"LINE_WIDTH", " -3", "-3", "40000"},
      {"LINE_COLOR", "7f00ff00", "7f00ff00", nullptr},
      {"POI_INTERVAL", "7", "7", "1e3"},
      {"ICON_FOLDER", "", "", nullptr},
      {"ICON_URL", "http://x/icons", "http://x/icons/", nullptr},
      {"CSV_SEPARATOR", "tab", "tab", "TAB"},
      {"KML_FORM", "2.2", "2.2", "3"},
      {"KMZ", "1", "1", "yes"},
      {"TIME_FIELDS", "DATE,TIME", "DATE,TIME", nullptr},
      {"TIME_ZONE", "-05:30", "-05:30", "CET"},
      {"DATE_ORDER", "MDY", "MDY", "dmy"},
      {"SPLIT_GAP", "90m", "90m", "90"},
      {"SPLIT_DAY", "1", "1", "yes"},
      {"SPLIT_DISTANCE", "1500", "1500m", "far"},
      {"COLOUR_BY", "elevation", "elevation", "height"},
      {"FACTS", "1", "1", "true"},
      {"SIMPLIFY", "0.5km", "500m", "-5"},
      {"MAX_LINE_MIB", "2", "2", "0"},
      {"MAX_FIELDS", "30", "30", "-1"},
  };
  std::set<std::string_view> tried;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const SettingKey* key = find_setting_key(c.key);
    ASSERT_NE(key, nullptr);
    tried.insert(key->key);
    Settings s;
    EXPECT_TRUE(key->take(s, c.value));
    EXPECT_EQ(key->shown(s), c.shown);
    if (c.unusable) {
      EXPECT_FALSE(key->take(s, c.unusable));
      EXPECT_EQ(key->shown(s), c.shown);
    }
  }
  for (const SettingKey& key : setting_keys()) EXPECT_TRUE(tried.contains(key.key)) << key.key << " has no case";
}

// The sample file sets every key to its default, in the table's order.
TEST(SettingKeys, SampleFileSetsEveryKeyToItsDefault) {
  std::ifstream sample(GRIDPIN_SOURCE_DIR "/setup.ini");
  ASSERT_TRUE(sample);
  std::vector<std::string> lines, expected;
  for (std::string line; std::getline(sample, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  for (const SettingKey& key : setting_keys())
    expected.push_back(std::string(key.key) + "=" + std::string(key.default_value));
  EXPECT_EQ(lines, expected);
}

// README's table of settings has a row for every key, in the table's
// order, as written here; a failure prints the rows to put there.
TEST(SettingKeys, ReadmeTableIsTheTable) {
  const auto cell = [](std::string_view text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
  };
  std::string expected;
  for (const SettingKey& key : setting_keys())
    expected += "| `" + std::string(key.key) + "` | " + cell(key.type) + " | " +
                (key.default_value.empty() ? std::string("(empty)") : "`" + cell(key.default_value) + "`") + " | " +
                cell(key.meaning) + " |\n";

  std::ifstream readme(GRIDPIN_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme);
  std::string rows;
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| key | type | default | meaning |") {
      in_table = true;
    } else if (in_table && line.rfind("|---", 0) != 0) {
      if (line.rfind("| ", 0) != 0) break;
      rows += line + "\n";
    }
  }
  EXPECT_TRUE(in_table) << "README has no table headed | key | type | default | meaning |";
  EXPECT_EQ(rows, expected);
}

// The POSIX places (beside the program, XDG, /etc); the Windows ones are
// tested in tests/windows/.
#ifndef _WIN32
TEST(Settings, LookupTakesTheFirstFileThatExists) {
  // Each place's setup.ini sets its own width, so the width read tells
  // which file won; width 1 is the default, no file read.
  enum Place { program = 1, xdg = 2, home = 4, system = 8 };
  struct Case {
    const char* name;
    int files;  // places that hold a setup.ini
    const char* xdg_config;  // XDG_CONFIG_HOME: nullptr unset, "abs" the xdg folder, else as given
    std::string named;  // --settings
    int width;
  };
  const Case cases[] = {
      {"none leaves every default", 0, "abs", "", 1},
      {"beside the program first", program | xdg | home | system, "abs", "", 2},
      {"then XDG_CONFIG_HOME", xdg | home | system, "abs", "", 3},
      {"then /etc", system, "abs", "", 5},
      {"XDG_CONFIG_HOME set hides ~/.config", home | system, "abs", "", 5},
      {"~/.config when XDG_CONFIG_HOME is unset", xdg | home | system, nullptr, "", 4},
      {"~/.config when XDG_CONFIG_HOME is empty", home | system, "", "", 4},
      {"a relative XDG_CONFIG_HOME is ignored", xdg | home, "xdg", "", 4},
      {"a named file wins", program | system, "abs", "named.ini", 6},
      {"a named file that is missing gives defaults", program, "abs", "missing.ini", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto folder = [&](const char* name) { return (dir.path / name).string(); };
    SettingsPlaces places{folder("prog"),
                          c.xdg_config == nullptr              ? ""
                          : std::string(c.xdg_config) == "abs" ? folder("xdg")
                                                               : c.xdg_config,
                          folder("home"), folder("etc")};
    const std::pair<int, std::filesystem::path> homes[] = {
        {program, "prog"}, {xdg, "xdg/gridpin"}, {home, "home/.config/gridpin"}, {system, "etc"}};
    int width = 2;
    for (const auto& [place, path] : homes) {
      std::filesystem::create_directories(dir.path / path);
      if (c.files & place) test::spit(dir.path / path / "setup.ini", "LINE_WIDTH=" + std::to_string(width) + "\r\n");
      ++width;
    }
    test::spit(dir.path / "named.ini", "LINE_WIDTH=6\r\n");
    const std::string named = c.named.empty() ? "" : (dir.path / c.named).string();

    DiskFileSystem fs;
    EXPECT_EQ(read_settings(fs, find_settings_file(named, places)).line_width, c.width);
  }
}

TEST(Settings, LookupPassesOverAFolderNamedSetupIni) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path / "prog/setup.ini");
  std::filesystem::create_directories(dir.path / "etc");
  test::spit(dir.path / "etc/setup.ini", "");
  SettingsPlaces places{(dir.path / "prog").string(), "", "", (dir.path / "etc").string()};
  EXPECT_EQ(find_settings_file("", places), (dir.path / "etc/setup.ini").string());
}
#endif  // _WIN32

// The output form's keys: a value the key does not know leaves the
// setting as it was.
TEST(Settings, OutputFormKeys) {
  struct Case {
    const char* text;
    KmlForm form;
    bool kmz;
    const char* time_fields;
    int zone;
    DateOrder order;
  };
  const Case cases[] = {
      {"", KmlForm::kml20, false, "", 0, DateOrder::year_first},
      {"KML_FORM=2.2\nKMZ=1\n", KmlForm::kml22, true, "", 0, DateOrder::year_first},
      {"KML_FORM=2.2\nKML_FORM=3\nKMZ=yes\n", KmlForm::kml22, false, "", 0, DateOrder::year_first},
      {"KML_FORM=2.2\nKML_FORM=2.0\n", KmlForm::kml20, false, "", 0, DateOrder::year_first},
      {"TIME_FIELDS=none\n", KmlForm::kml20, false, "none", 0, DateOrder::year_first},
      {"TIME_FIELDS=D,T\nTIME_FIELDS=\n", KmlForm::kml20, false, "D,T", 0, DateOrder::year_first},
      {"TIME_ZONE=+02:00\n", KmlForm::kml20, false, "", 120, DateOrder::year_first},
      {"TIME_ZONE=-05:30\nTIME_ZONE=CET\n", KmlForm::kml20, false, "", -330, DateOrder::year_first},
      {"DATE_ORDER=DMY\n", KmlForm::kml20, false, "", 0, DateOrder::day_first},
      {"DATE_ORDER=MDY\nDATE_ORDER=dmy\n", KmlForm::kml20, false, "", 0, DateOrder::month_first},
      {"kml_form=2.2\nKML_FORM =2.2\n", KmlForm::kml20, false, "", 0, DateOrder::year_first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Settings s = apply_settings_text(c.text);
    EXPECT_EQ(s.kml_form, c.form);
    EXPECT_EQ(s.kmz, c.kmz);
    EXPECT_EQ(s.time_fields, c.time_fields);
    EXPECT_EQ(s.time_zone, c.zone);
    EXPECT_EQ(s.date_order, c.order);
  }
  DiskFileSystem fs;
  const Settings sample = read_settings(fs, GRIDPIN_SOURCE_DIR "/setup.ini");
  EXPECT_EQ(sample.kml_form, KmlForm::kml20);
  EXPECT_FALSE(sample.kmz);
  EXPECT_EQ(sample.time_zone, 0);
}
