// The settings as gridpin-convert users meet them: the forms people write,
// the mistakes named, --show-settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

using namespace gridpin::test;

namespace {

const std::string log_csv = "LAT,LON,NAME\r\n52.1,4.3,a\r\n";
const std::string kml20 = "<kml xmlns=\"http://earth.google.com/kml/2.0\">";
const std::string kml22 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">";

std::string utf16le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

}  // namespace

// A settings file as people write it converts as they meant; what cannot
// be used is said on stderr, with the file and the line, and the
// conversion goes on with what it had.
TEST(CliSettings, FormsPeopleWriteAndMistakesNamed) {
  struct Case {
    const char* name;
    std::string settings;
    const std::string& starts;  // the document
    std::string err;
  };
  const Case cases[] = {
      {"spaces, letter case, a trailing space", " kml_form = 2.2 \r\n", kml22, ""},
      {"UTF-16 with its byte-order mark", utf16le("KML_FORM=2.2\r\n"), kml22, ""},
      {"an unknown key", "KML_FROM=2.2\r\n", kml20,
       "gridpin-convert: mine.ini:1: unknown key \"KML_FROM\" is ignored; the nearest known key is KML_FORM\n"},
      {"a value the key does not take", "# form\r\nKML_FORM=3\r\n", kml20,
       "gridpin-convert: mine.ini:2: KML_FORM takes 2.0 or 2.2, not \"3\"; it keeps its default, 2.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "Log.csv", log_csv);
    spit(dir.path / "mine.ini", c.settings);
    Ran r = run_program(converter(GRIDPIN_CONVERT), {"--settings", "mine.ini", "Log.csv"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1 record read: 1 placemark written\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(slurp(dir.path / "log.kml").substr(0, c.starts.size()), c.starts);
  }
}

// Every setting with its value and where it comes from: the file (with
// the line), an option, or the default. No CSV_FILE is needed.
TEST(CliSettings, ShowSettingsSaysWhereEachComesFrom) {
  TempDir dir;
  spit(dir.path / "mine.ini", "HDOP_MAX=5\r\nkml_form = 2.2\r\nKML_FROM=1\r\nLINE_WIDTH=2\r\nicon_url=http://x\r\n");
  Ran r = run_program(converter(GRIDPIN_CONVERT),
                      {"--settings", "mine.ini", "--line-width", "4", "--kmz", "--split-gap", "90m", "--show-settings"},
                      dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "settings file: mine.ini\n"
            "HDOP_FIELD=HDOP      default\n"
            "HDOP_MAX=5           file, line 1\n"
            "POI_FIELD=RCR        default\n"
            "POI_TYPE=B           default\n"
            "LINE_WIDTH=4         option --line-width\n"
            "LINE_COLOR=FF0000FF  default\n"
            "POI_INTERVAL=1       default\n"
            "ICON_FOLDER=paddle   default\n"
            "ICON_URL=http://x/   file, line 5\n"
            "CSV_SEPARATOR=auto   default\n"
            "KML_FORM=2.2         file, line 2\n"
            "KMZ=1                option --kmz\n"
            "TIME_FIELDS=         default\n"
            "TIME_ZONE=Z          default\n"
            "DATE_ORDER=YMD       default\n"
            "SPLIT_GAP=90m        option --split-gap\n"
            "SPLIT_DAY=0          default\n"
            "SPLIT_DISTANCE=      default\n"
            "COLOUR_BY=none       default\n"
            "FACTS=0              default\n"
            "SIMPLIFY=            default\n"
            "MAX_LINE_MIB=64      default\n"
            "MAX_FIELDS=1000000   default\n");
  EXPECT_EQ(r.err,
            "gridpin-convert: mine.ini:3: unknown key \"KML_FROM\" is ignored; the nearest known key is KML_FORM\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"mine.ini"});
}

// The user's own settings file wins over the one beside the program (which
// a build tree has, as a portable copy does).
TEST(CliSettings, TheUsersOwnFileWins) {
  if (converter_is_windows()) GTEST_SKIP() << "the Windows places are tested in tests/windows";
  TempDir dir;
  std::filesystem::create_directories(dir.path / "config/gridpin");
  spit(dir.path / "config/gridpin/setup.ini", "LINE_WIDTH=7\r\n");
  Ran r = run_program("/bin/sh", {"-c", "XDG_CONFIG_HOME=\"$PWD/config\" exec '" GRIDPIN_CONVERT "' --show-settings"},
                      dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string file = (dir.path / "config/gridpin/setup.ini").string();
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "settings file: " + file);
  EXPECT_NE(r.out.find("\nLINE_WIDTH=7         file, line 1\n"), std::string::npos) << r.out;
}
