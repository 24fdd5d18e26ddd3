/*
 * Checks how setup.ini text becomes a Settings value and how the settings file is found. Most
 * tests are tables of cases: text goes through apply_settings_text, or a file through
 * read_settings, and the outcome is compared with a value built from the defaults. The SettingKeys
 * tests hold the key table against a fresh Settings, the sample setup.ini and README, so adding a
 * key or changing a default means changing those together. The lookup tests run find_settings_file
 * in memory and, outside Windows, on temporary folders, where the width that was read tells which
 * file won.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "gridpin/disk_file_system.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/paths.h"
#include "gridpin/setting_keys.h"
#include "gridpin/settings.h"
#include "gridpin/state.h"
#include "process.h"

using namespace gridpin;

namespace {

// The settings as one comparable value.
struct Values {
  // These defaults are written out by hand rather than taken from Settings, so an expected value
  // of {} means "nothing differs from the defaults" and a changed default shows up as a failure.
  // The member order matters: of() and the "every key" case fill the struct by position.
  std::string hdop_field = "HDOP";
  int hdop_max = 10;
  std::string poi_field = "RCR";
  std::string poi_type = "B";
  int line_width = 1;
  std::string line_color = "FF0000FF";
  int poi_interval = 1;
  std::string ico_folder = "paddle";
  std::string ico_url;
  // 0 stands for auto: the case that sets ";" and then auto expects this default again.
  int csv_separator = 0;
  friend bool operator==(const Values&, const Values&) = default;
  // GoogleTest prints both sides of a failed comparison through this operator. The separator is an
  // int, so a tab appears as 9 and not as an invisible character.
  friend std::ostream& operator<<(std::ostream& os, const Values& s) {
    return os << s.hdop_field << '|' << s.hdop_max << '|' << s.poi_field << '|' << s.poi_type << '|' << s.line_width
              << '|' << s.line_color << '|' << s.poi_interval << '|' << s.ico_folder << '|' << s.ico_url << '|'
              << s.csv_separator;
  }
};

// Copies by position, so the order must follow Values; two swapped strings would still compile. A
// setting that is not listed here is not compared by the tests that use of(), and needs checks of
// its own, as OutputFormKeys has for the output keys.
Values of(const Settings& s) {
  return {s.hdop_field, s.hdop_max,     s.poi_field,  s.poi_type, s.line_width,
          s.line_color, s.poi_interval, s.ico_folder, s.ico_url,  s.csv_separator};
}

// Builds an expected value from the defaults plus the few members a case changes. The callable
// gets the copy by reference and edits it in place; whatever it returns is dropped.
template <class F>
Values with(F change) {
  Values s;
  change(s);
  return s;
}

}  // namespace

TEST(Settings, KeysValuesAndTheirRules) {
  // Each text is parsed into a new Settings, so a case depends on no other and lines build on each
  // other only within one text.
  struct Case {
    const char* name;
    std::string text;
    Values expected;
  };
  // Numbers round to the nearest whole, and a tie goes to the even neighbour: 7.5 gives 8 but 6.5
  // gives 6. A refused value leaves what was there: after CSV_SEPARATOR=; the values ":", "tabs"
  // and empty all leave ";". In "every key" the tenth member, the separator, is not given and so
  // keeps 0, the colour comes back in upper case and the URL gains a final "/".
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
      {"a key in any letter case", "line_Width=3", with([](Values& s) { s.line_width = 3; })},
      {"spaces and tabs around key and value", " LINE_WIDTH \t=  3 \t\r\n\tPOI_TYPE = X Y ",
       with([](Values& s) { s.line_width = 3, s.poi_type = "X Y"; })},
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
      {"indented # is a comment too", " #HDOP_MAX=1\r\nHDOP_MAX=3", with([](Values& s) { s.hdop_max = 3; })},
      {"separator ;", "CSV_SEPARATOR=;", with([](Values& s) { s.csv_separator = ';'; })},
      {"separator ,", "CSV_SEPARATOR=,", with([](Values& s) { s.csv_separator = ','; })},
      {"separator tab", "CSV_SEPARATOR=tab", with([](Values& s) { s.csv_separator = '\t'; })},
      {"separator |", "CSV_SEPARATOR=|", with([](Values& s) { s.csv_separator = '|'; })},
      {"separator auto after another", "CSV_SEPARATOR=;\r\nCSV_SEPARATOR=auto", {}},
      {"unknown separator is ignored", "CSV_SEPARATOR=;\r\nCSV_SEPARATOR=:\r\nCSV_SEPARATOR=tabs\r\nCSV_SEPARATOR=",
       with([](Values& s) { s.csv_separator = ';'; })},
      {"separator in any letter case", "CSV_SEPARATOR=TAB", with([](Values& s) { s.csv_separator = '\t'; })},
      {"a colour that is no colour is ignored",
       "LINE_COLOR=7f00ff00\r\nLINE_COLOR=red\r\nLINE_COLOR=7f00ff0g\r\nLINE_COLOR=7f00ff001",
       with([](Values& s) { s.line_color = "7F00FF00"; })},
      {"negative values are kept", "LINE_WIDTH=-3\r\nPOI_INTERVAL=-2",
       with([](Values& s) { s.line_width = -3, s.poi_interval = -2; })},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message. EXPECT_EQ does not stop the test, so one run
    // reports every case that fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(of(apply_settings_text(c.text)), c.expected);
  }
}

// What cannot be used is named with its line, and what was done instead.
TEST(Settings, MistakesAreNamedWithTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> warnings;
  };
  std::string many;
  // Thirty lines with the same mistake: repeats are not merged, since each has its own line
  // number.
  for (int i = 0; i < 30; ++i) many += "HDOP_MAX=x\r\n";
  // 24 warnings are listed in full and the rest only counted, so the vector ends with 25 entries,
  // the last one saying 30 - 24 = 6 more.
  std::vector<std::string> many_warnings(24, "");
  for (int i = 0; i < 24; ++i)
    many_warnings[i] = "setup.ini:" + std::to_string(i + 1) +
                       ": HDOP_MAX takes a whole number from -32768 to 32767, not \"x\"; it keeps its default, 10";
  many_warnings.push_back("setup.ini: 6 more mistakes are not listed");
  // Whole messages are compared, so a change of wording has to be made here too. The long-text
  // case shows the cut: at most 60 bytes are quoted, but in the first long line bytes 60 and 61
  // form one two-byte character, so the cut falls before it and 59 are left; the line of 70 plain
  // letters keeps 60. In the same text POI_TYPE=B= gives no warning, because nothing follows its
  // second "=".
  const Case cases[] = {
      {"comments, empty lines and empty values are no mistakes",
       "# a comment\r\n\r\n  \t\r\n  # indented\r\nLINE_WIDTH=\r\nTIME_FIELDS= \r\nicon_folder = pins\r\n",
       {}},
      {"an unknown key, with the nearest known one",
       "KML_FORM=2.0\r\nKML_FROM=2.2\r\nHDOPMAX=3\r\nlinecolour=ff00ff00\r\n",
       {"setup.ini:2: unknown key \"KML_FROM\" is ignored; the nearest known key is KML_FORM",
        "setup.ini:3: unknown key \"HDOPMAX\" is ignored; the nearest known key is HDOP_MAX",
        "setup.ini:4: unknown key \"linecolour\" is ignored; the nearest known key is LINE_COLOR"}},
      {"a value the key does not take keeps the default",
       "KML_FORM=3\r\nTIME_ZONE=CET\r\nLINE_COLOR=red\r\nMAX_LINE_MIB=0\r\n",
       {"setup.ini:1: KML_FORM takes 2.0 or 2.2, not \"3\"; it keeps its default, 2.0",
        "setup.ini:2: TIME_ZONE takes Z or \xC2\xB1HH:MM, not \"CET\"; it keeps its default, Z",
        "setup.ini:3: LINE_COLOR takes a colour, AABBGGRR in hex, not \"red\"; it keeps its default, ff0000ff",
        "setup.ini:4: MAX_LINE_MIB takes a whole number from 1 to 32767, not \"0\"; it keeps its default, 64"}},
      {"a separator's choices that are punctuation are quoted",
       "CSV_SEPARATOR=x\r\n",
       {"setup.ini:1: CSV_SEPARATOR takes \",\", \";\", tab, \"|\" or auto, not \"x\"; it keeps its default, auto"}},
      {"or what an earlier line set",
       "HDOP_MAX=4\r\n\r\nhdop_max = four\r\n",
       {"setup.ini:3: HDOP_MAX takes a whole number from -32768 to 32767, not \"four\"; it keeps 4, from line 1"}},
      {"a line that is no KEY=value",
       "LINE_WIDTH 3\r\n=5\r\n[gridpin]\r\n",
       {"setup.ini:1: \"LINE_WIDTH 3\" is no KEY=value line and is ignored",
        "setup.ini:2: \"=5\" has no key before \"=\" and is ignored",
        "setup.ini:3: \"[gridpin]\" is no KEY=value line and is ignored"}},
      {"text after a second =",
       "ICON_URL=http://x/?a=b\r\n",
       {"setup.ini:1: ICON_URL's value ends at the second \"=\": \"b\" after it is ignored"}},
      {"a long text is cut short at a character",
       "POI_TYPE=B=\r\n" + std::string(59, 'k') + "\xC3\xA9kkk\r\n" + std::string(70, 'k') + "\r\n",
       {"setup.ini:2: \"" + std::string(59, 'k') + "...\" is no KEY=value line and is ignored",
        "setup.ini:3: \"" + std::string(60, 'k') + "...\" is no KEY=value line and is ignored"}},
      {"past 24 warnings the rest are counted", many, many_warnings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the number and order of the warnings as well as their text, so an additional
    // warning fails the case.
    EXPECT_EQ(apply_settings_text(c.text).warnings, c.warnings);
  }
}

// Each key the file set, with the line that set it last: an empty value
// sets nothing, but ICON_FOLDER's.
TEST(Settings, KnowsWhichLineSetEachKey) {
  const Settings s = apply_settings_text(
      "HDOP_MAX=4\r\nLINE_WIDTH=\r\nhdop_max = 6\r\nICON_FOLDER=\r\nKML_FORM=3\r\nTIME_ZONE=+01:00\r\n");
  std::vector<std::pair<std::string, count_t>> got;
  // Copies key and line into plain pairs, which compare with == and leave out anything else an
  // entry holds.
  for (const auto& f : s.from_file) got.emplace_back(f.key, f.line);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, count_t>>{{"HDOP_MAX", 3}, {"ICON_FOLDER", 4}, {"TIME_ZONE", 6}}));
}

TEST(Settings, ReadThroughTheFileFacility) {
  MemoryFileSystem fs;
  // A hex escape runs on for as long as hex digits follow. It ends after BF here only because "L"
  // is not one; a key starting with A to F would need the literal split in two.
  fs.files["/prog/setup.ini"] = "\xEF\xBB\xBFLINE_WIDTH=4\r\n";
  const Settings read = read_settings(fs, "/prog/setup.ini");
  EXPECT_EQ(read.line_width, 4);  // the byte-order mark does not spoil the first key
  EXPECT_EQ(read.file, "/prog/setup.ini");
  EXPECT_EQ(read.warnings, std::vector<std::string>{});

  const Settings missing = read_settings(fs, "/prog/missing.ini");
  EXPECT_EQ(of(missing), Values{});
  // An empty file name tells the caller that no file was read, while the settings themselves are
  // usable defaults.
  EXPECT_EQ(missing.file, "");
  // ASSERT, not EXPECT: the next checks index warnings[0], which must exist.
  ASSERT_EQ(missing.warnings.size(), 1u);
  // A find() result of 0 means the message starts with this text. The reason that follows is left
  // open, and only the closing part after it is checked as well.
  EXPECT_EQ(missing.warnings[0].find("Cannot open /prog/missing.ini for reading: "), 0u) << missing.warnings[0];
  EXPECT_NE(missing.warnings[0].find("; every setting keeps its default"), std::string::npos) << missing.warnings[0];

  // No file found is no mistake.
  const Settings none = read_settings(fs, "");
  EXPECT_EQ(of(none), Values{});
  EXPECT_EQ(none.warnings, std::vector<std::string>{});

  // The 14 bytes of the first line plus 5 MiB of "#" pass the 4 MiB limit. The filler is a single
  // comment line, so cutting it in the middle leaves no broken setting that would add a second
  // warning.
  fs.files["/prog/big.ini"] = "LINE_WIDTH=4\r\n" + std::string(5 << 20, '#');
  EXPECT_EQ(read_settings(fs, "/prog/big.ini").warnings,
            std::vector<std::string>{"/prog/big.ini is longer than 4 MiB: only its first 4 MiB were read"});
}

// Windows' Notepad saves "Unicode" as UTF-16 with a byte-order mark, in
// either byte order.
TEST(Settings, ReadsUtf16WithItsByteOrderMark) {
  // Writes the byte-order mark, then two bytes for each 16-bit unit: U+00E9 becomes E9 00 in
  // little-endian order and 00 E9 in big-endian. The braces build a string of exactly two chars,
  // so the zero bytes stay in as data.
  const auto utf16 = [](std::u16string_view text, bool little) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      bytes += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return bytes;
  };
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    MemoryFileSystem fs;
    // U+1F4CD does not fit in one 16-bit unit and is stored as the pair D83D DCCD, which the
    // reader has to join into the four UTF-8 bytes expected below. The misspelt KML_FROM checks
    // that line numbers and quoted keys still come out right after the conversion.
    fs.files["/setup.ini"] = utf16(u"KML_FORM = 2.2\r\nPOI_TYPE=\u00e9\U0001F4CD\r\nKML_FROM=1\r\n", little);
    const Settings s = read_settings(fs, "/setup.ini");
    EXPECT_EQ(s.kml_form, KmlForm::kml22);
    EXPECT_EQ(s.poi_type, "\xC3\xA9\xF0\x9F\x93\x8D");
    EXPECT_EQ(s.warnings, std::vector<std::string>{"/setup.ini:3: unknown key \"KML_FROM\" is ignored; the nearest "
                                                   "known key is KML_FORM"});
  }
}

TEST(Settings, SampleFileHoldsTheDefaults) {
  DiskFileSystem fs;
  // GRIDPIN_SOURCE_DIR must be a string literal, since the path is formed by joining adjacent
  // literals. The file is read from the source tree when the test runs.
  EXPECT_EQ(of(read_settings(fs, GRIDPIN_SOURCE_DIR "/setup.ini")), Values{});
}

// The table of keys against what the settings start from, the sample file
// and README: each must say what the table says.
TEST(SettingKeys, DefaultsAreWhatSettingsStartFrom) {
  for (const SettingKey& key : setting_keys()) {
    SCOPED_TRACE(key.key);
    // Goes round in both directions: a fresh Settings must show the table's default, and taking
    // that text must succeed and show it again. A key whose default is empty must therefore accept
    // empty text.
    EXPECT_EQ(key.shown(Settings{}), key.default_value);
    Settings taken;
    EXPECT_TRUE(key.take(taken, key.default_value));
    EXPECT_EQ(key.shown(taken), key.default_value);
    // Compares addresses, so the lookup must return the table's own entry and not a copy of it.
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
  // The shown text may differ from the text taken: 4.5 is rounded to 4, mdy becomes MDY, a bare
  // 1500 is shown as 1500m and 0.5km as 500m. SPLIT_GAP differs from SPLIT_DISTANCE in that it
  // refuses a number without a unit. LINE_COLOR is shown in lower case, although the Settings
  // member holds it in upper case.
  const Case cases[] = {
      {"HDOP_FIELD", "GPS_HDOP", "GPS_HDOP", nullptr},
      {"HDOP_MAX", "4.5", "4", "ten"},
      {"POI_FIELD", "TYPE", "TYPE", nullptr},
      {"POI_TYPE", "X", "X", nullptr},
      {"LINE_WIDTH", " -3", "-3", "40000"},
      {"LINE_COLOR", "7f00ff00", "7f00ff00", "red"},
      {"POI_INTERVAL", "7", "7", "1e3"},
      {"ICON_FOLDER", "", "", nullptr},
      {"ICON_URL", "http://x/icons", "http://x/icons/", nullptr},
      {"CSV_SEPARATOR", "tab", "tab", ":"},
      {"KML_FORM", "2.2", "2.2", "3"},
      {"KMZ", "1", "1", "yes"},
      {"TIME_FIELDS", "DATE,TIME", "DATE,TIME", nullptr},
      {"TIME_ZONE", "-05:30", "-05:30", "CET"},
      {"DATE_ORDER", "mdy", "MDY", "ydm"},
      {"SPLIT_GAP", "90m", "90m", "90"},
      {"SPLIT_DAY", "1", "1", "yes"},
      {"SPLIT_DISTANCE", "1500", "1500m", "far"},
      {"COLOUR_BY", "elevation", "elevation", "height"},
      {"FACTS", "1", "1", "true"},
      {"SIMPLIFY", "0.5km", "500m", "-5"},
      {"MAX_LINE_MIB", "2", "2", "0"},
      {"MAX_FIELDS", "30", "30", "-1"},
  };
  // Collects the table's own spelling of each key. The views do not own their text, so they rely
  // on the table outliving this set.
  std::set<std::string_view> tried;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const SettingKey* key = find_setting_key(c.key);
    // The pointer is used right below, so a key that is not found ends the whole test here.
    ASSERT_NE(key, nullptr);
    tried.insert(key->key);
    Settings s;
    EXPECT_TRUE(key->take(s, c.value));
    EXPECT_EQ(key->shown(s), c.shown);
    // The refused value is tried on the same Settings, so what must remain is the value just taken
    // and not the default.
    if (c.unusable) {
      EXPECT_FALSE(key->take(s, c.unusable));
      EXPECT_EQ(key->shown(s), c.shown);
    }
  }
  // Fails for a key in the table that has no case above, so a new key cannot go untested.
  for (const SettingKey& key : setting_keys()) EXPECT_TRUE(tried.contains(key.key)) << key.key << " has no case";
}

// The sample file sets every key to its default, in the table's order.
TEST(SettingKeys, SampleFileSetsEveryKeyToItsDefault) {
  std::ifstream sample(GRIDPIN_SOURCE_DIR "/setup.ini");
  ASSERT_TRUE(sample);
  std::vector<std::string> lines, expected;
  // Only a "#" in the first column marks a comment here, so an indented one would be counted as a
  // setting. getline removes just the "\n"; a "\r" that reaches the string would make the
  // comparison fail.
  for (std::string line; std::getline(sample, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  for (const SettingKey& key : setting_keys())
    expected.push_back(std::string(key.key) + "=" + std::string(key.default_value));
  // An exact match of text and order: spaces around "=" or a key set twice would fail, though the
  // parser accepts both.
  EXPECT_EQ(lines, expected);
}

// README's table of settings has a row for every key, in the table's
// order, as written here; a failure prints the rows to put there.
TEST(SettingKeys, ReadmeTableIsTheTable) {
  // A bare "|" would end a Markdown table cell, so it is written as "\|".
  const auto cell = [](std::string_view text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
  };
  // An empty default is spelled (empty), because a pair of backticks with nothing between them is
  // no code span in Markdown.
  std::string expected;
  for (const SettingKey& key : setting_keys())
    expected += "| `" + std::string(key.key) + "` | " + cell(key.type) + " | " +
                (key.default_value.empty() ? std::string("(empty)") : "`" + cell(key.default_value) + "`") + " | " +
                cell(key.meaning) + " |\n";

  std::ifstream readme(GRIDPIN_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme);
  std::string rows;
  // The heading line switches collecting on, the "|---" line below it is skipped, and the first
  // line that does not start with "| " ends the table. rfind with position 0 matches only at the
  // start of the line.
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| key | type | default | meaning |") {
      in_table = true;
    } else if (in_table && line.rfind("|---", 0) != 0) {
      if (line.rfind("| ", 0) != 0) break;
      rows += line + "\n";
    }
  }
  // Tells a heading that was not found apart from rows that differ.
  EXPECT_TRUE(in_table) << "README has no table headed | key | type | default | meaning |";
  EXPECT_EQ(rows, expected);
}

// The lookup asks the file system, so it plays out in memory: the
// program's folder is the one the file system gives, and the first place
// that holds a settings file wins.
TEST(Settings, LookupGoesThroughTheFileSystem) {
  MemoryFileSystem fs;
  fs.program = "/opt/gridpin";
  // Only the program folder is checked as the file system gave it. The other places are then
  // overwritten, so the environment of the machine running the test has no effect on the result.
  SettingsPlaces places = settings_places(fs);
  EXPECT_EQ(places.program_folder, "/opt/gridpin");
  places.xdg_config_home = "/xdg";
  places.home = "/home/user";
  places.system_folder = "/etc/gridpin";
  places.appdata = "/roaming";
  const std::string beside = joined("/opt/gridpin", "setup.ini");
#ifdef _WIN32
  // Windows has two places here, so the user's file is also the last one.
  const std::string user = joined("/roaming", "gridpin\\setup.ini"), last = user;
#else
  const std::string user = "/xdg/gridpin/setup.ini", last = "/etc/gridpin/setup.ini";
#endif
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string named;
    std::string found;
  };
  // On Windows "last" is the user's file, which comes before the one beside the program, so that
  // case may hold only the latter. The named file is not among the files in memory and is still
  // returned: the lookup does not check that a named file exists.
  const Case cases[] = {
      {"none", {}, "", ""},
      {"the user's first", {beside, user, last}, "", user},
#ifdef _WIN32
      {"then beside the program", {beside}, "", beside},
#else
      {"then beside the program", {beside, last}, "", beside},
#endif
      {"then the last place", {last}, "", last},
      {"a named file as named", {beside}, "/my.ini", "/my.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a file from an earlier case, such as the user's, would win in the later ones.
    fs.files.clear();
    for (const std::string& file : c.files) fs.files[file] = "LINE_WIDTH=2\n";
    EXPECT_EQ(find_settings_file(fs, c.named, places), c.found);
  }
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
    // A sum of Place bits; program | system is 1 + 8 = 9.
    int files;  // places that hold a setup.ini
    const char* xdg_config;  // XDG_CONFIG_HOME: nullptr unset, "abs" the xdg folder, else as given
    std::string named;  // --settings
    int width;
  };
  // Widths by place: 2 beside the program, 3 XDG, 4 ~/.config, 5 /etc and 6 for the named file.
  // With a relative XDG_CONFIG_HOME the XDG file exists but is passed over, so the result is 4.
  // The missing named file gives 1 and not 2: the lookup does not fall back to the file beside the
  // program.
  const Case cases[] = {
      {"none leaves every default", 0, "abs", "", 1},
      {"the user's XDG_CONFIG_HOME first", program | xdg | home | system, "abs", "", 3},
      {"then beside the program", program | home | system, "abs", "", 2},
      {"then /etc", system, "abs", "", 5},
      {"XDG_CONFIG_HOME set hides ~/.config", home | system, "abs", "", 5},
      {"~/.config when XDG_CONFIG_HOME is unset", program | xdg | home | system, nullptr, "", 4},
      {"~/.config when XDG_CONFIG_HOME is empty", program | home | system, "", "", 4},
      {"a relative XDG_CONFIG_HOME is ignored", xdg | home, "xdg", "", 4},
      {"a named file wins", program | xdg | system, "abs", "named.ini", 6},
      {"a named file that is missing gives defaults", program, "abs", "missing.ini", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto folder = [&](const char* name) { return (dir.path / name).string(); };
    // Filled by position: program folder, XDG folder, home, system folder. nullptr is tested first
    // because a std::string must not be built from it. Unset and empty both become "", so the
    // lookup sees no difference between them.
    SettingsPlaces places{folder("prog"),
                          c.xdg_config == nullptr              ? ""
                          : std::string(c.xdg_config) == "abs" ? folder("xdg")
                                                               : c.xdg_config,
                          folder("home"), folder("etc")};
    // The order sets the widths, as they are numbered from 2 along this list.
    const std::pair<int, std::filesystem::path> homes[] = {
        {program, "prog"}, {xdg, "xdg/gridpin"}, {home, "home/.config/gridpin"}, {system, "etc"}};
    int width = 2;
    for (const auto& [place, path] : homes) {
      // The folder is made even when the case puts no file in it, so the lookup also meets folders
      // without a setup.ini.
      std::filesystem::create_directories(dir.path / path);
      if (c.files & place) test::spit(dir.path / path / "setup.ini", "LINE_WIDTH=" + std::to_string(width) + "\r\n");
      // Counts on for places without a file too, so a width belongs to the same place in every
      // case.
      ++width;
    }
    test::spit(dir.path / "named.ini", "LINE_WIDTH=6\r\n");
    // An empty name has to stay empty: joined to the folder it would give a path that is not
    // empty, and the lookup would take it for a named file.
    const std::string named = c.named.empty() ? "" : (dir.path / c.named).string();

    DiskFileSystem fs;
    EXPECT_EQ(read_settings(fs, find_settings_file(fs, named, places)).line_width, c.width);
  }
}

// The folder stands where the lookup looks first here, as the XDG and home places are empty. A
// path that merely exists is not enough, while the file in etc counts although it has no content.
TEST(Settings, LookupPassesOverAFolderNamedSetupIni) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path / "prog/setup.ini");
  std::filesystem::create_directories(dir.path / "etc");
  test::spit(dir.path / "etc/setup.ini", "");
  SettingsPlaces places{(dir.path / "prog").string(), "", "", (dir.path / "etc").string()};
  DiskFileSystem fs;
  EXPECT_EQ(find_settings_file(fs, "", places), (dir.path / "etc/setup.ini").string());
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
    // Minutes from UTC, with the sign applied to the whole: -05:30 is -(5 * 60 + 30) = -330.
    int zone;
    DateOrder order;
  };
  // Texts with two lines for one key show what the second does: a usable value replaces the first,
  // while KML_FORM=3, TIME_ZONE=CET and an empty TIME_FIELDS leave it. "none" is kept as plain
  // text in time_fields.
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
      {"DATE_ORDER=MDY\nDATE_ORDER=ydm\n", KmlForm::kml20, false, "", 0, DateOrder::month_first},
      {"DATE_ORDER=MDY\nDATE_ORDER=dmy\n", KmlForm::kml20, false, "", 0, DateOrder::day_first},
      {"kml_form=2.2\nKMZ =1 \n", KmlForm::kml22, true, "", 0, DateOrder::year_first},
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
