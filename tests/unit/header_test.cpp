/*
 * Checks how the first line of a CSV file becomes a HeaderInfo: the separator, the names, the
 * positions of known fields and the flags. Tests of process_header pass the line directly, while
 * those of load_header go through a MemoryFileSystem, so they also cover line ends, the byte order
 * mark and files that cannot give a header. A load reports a problem when there is no line to
 * read, and a hint when the line was read but its coordinates were not recognised. Each case
 * builds its own Settings, so no setting carries over.
 */
#include <gtest/gtest.h>

#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"

using namespace gridpin;

namespace {

// Positions in the order lat, lon, lat_dir, lon_dir, elev, name, icon, hdop, rcr.
using Positions = std::array<position_t, 9>;
// Flags in the order elev, dir, hdop, rcr.
using Flags = std::array<bool, 4>;

// Gathers the positions into one array so that a single comparison covers them all. The order here
// must match the rows of expected values, or a row would be checked against the wrong fields.
Positions positions(const HeaderInfo& s) {
  return {s.pos_lat,  s.pos_lon,  s.pos_lat_dir, s.pos_lon_dir, s.pos_elev,
          s.pos_name, s.pos_icon, s.pos_hdop,    s.pos_rcr};
}
// A case that gives {} for its flags expects all four to be false, since the missing elements of
// the array are zeroed.
Flags flags(const HeaderInfo& s) { return {s.csv_has_elev, s.csv_has_dir, s.csv_has_hdop, s.csv_has_rcr}; }

// The position of a field that was not found. The short name keeps the rows of expected positions
// readable.
constexpr position_t _ = -1;

}  // namespace

// Positions and flags are expected separately because they can differ: "ELEVATION X" sets the
// elevation flag but gives no position, and "id,lat_dec,long_dec" gives positions with no flag
// set. When several names fit one field the last wins, so "LAT,LATITUDE,LON,LONG_DEC" gives 1 and
// 3. An empty name between separators still counts, which keeps later positions in step with the
// columns: "A,,B" has three items.
TEST(ProcessHeader, RecognisesFieldsByName) {
  struct Case {
    const char* line;
    const char* hdop_field;
    const char* poi_field;
    count_t count;
    Positions pos;
    Flags flags;
  };
  const Case cases[] = {
      {"Lat,Long,Name,Elevation", "HDOP", "RCR", 4, {0, 1, _, _, 3, 2, _, _, _}, {true, false, false, false}},
      {"id,lat_dec,long_dec", "HDOP", "RCR", 3, {1, 2, _, _, _, _, _, _, _}, {}},
      {"A,,B", "HDOP", "RCR", 3, {_, _, _, _, _, _, _, _, _}, {}},
      {" LAT,LON", "HDOP", "RCR", 2, {0, 1, _, _, _, _, _, _, _}, {}},
      {"time,gps_hdop,rcr", "HDOP", "RCR", 3, {_, _, _, _, _, _, _, 1, 2}, {false, false, true, true}},
      {"ELEVATION_M", "HDOP", "RCR", 1, {_, _, _, _, 0, _, _, _, _}, {true, false, false, false}},
      {"ELEVATION X", "HDOP", "RCR", 1, {_, _, _, _, _, _, _, _, _}, {true, false, false, false}},
      {"N/S,LAT,E/W,LON", "HDOP", "RCR", 4, {1, 3, 0, 2, _, _, _, _, _}, {false, true, false, false}},
      {"x,hdop,y_HDOP", "hdop", "RCR", 3, {_, _, _, _, _, _, _, 2, _}, {}},
      {"time,lat,lon,type", "HDOP", "TYPE", 4, {1, 2, _, _, _, _, _, _, 3}, {false, false, false, true}},
      {"", "HDOP", "RCR", 0, {_, _, _, _, _, _, _, _, _}, {}},
      {"LAT,LATITUDE,LON,LONG_DEC", "HDOP", "RCR", 4, {1, 3, _, _, _, _, _, _, _}, {}},
      {"Latitude,Longitude,Height,Icon", "HDOP", "RCR", 4, {0, 1, _, _, 2, _, 3, _, _}, {true, false, false, false}},
      {"HEIGHT_FT,RCR2,gps HDOP x", "HDOP", "RCR", 3, {_, _, _, _, 0, _, _, _, _}, {true, false, true, true}},
      // Hemisphere letters in the coordinate names, one space or none.
      {"INDEX,TAG,DATE,TIME,LATITUDE N/S,LONGITUDE E/W,HEIGHT,SPEED,HEADING",
       "HDOP",
       "RCR",
       9,
       {4, 5, _, _, 6, _, _, _, _},
       {true, true, false, false}},
      {"latn/s,Long E/W", "HDOP", "RCR", 2, {0, 1, _, _, _, _, _, _, _}, {false, true, false, false}},
      {"Lat N/S,lon e/w", "HDOP", "RCR", 2, {0, 1, _, _, _, _, _, _, _}, {false, true, false, false}},
      {"lat  N/S,LON N/S,LATITUDE E/W", "HDOP", "RCR", 3, {_, _, _, _, _, _, _, _, _}, {false, true, false, false}},
      // Spaces around names; quoted names, a separator inside quotes.
      {"  LATITUDE , Longitude,name ", "HDOP", "RCR", 3, {0, 1, _, _, _, 2, _, _, _}, {}},
      {"\"lat\",\"lon\",\"my, name\",\"NAME\"", "HDOP", "RCR", 4, {0, 1, _, _, _, 3, _, _, _}, {}},
      // Elevation under its common names, with or without a unit.
      {"lat,lon,Altitude (m)", "HDOP", "RCR", 3, {0, 1, _, _, 2, _, _, _, _}, {true, false, false, false}},
      {"ALT(FT),x", "HDOP", "RCR", 2, {_, _, _, _, 0, _, _, _, _}, {true, false, false, false}},
      {"ele,y", "HDOP", "RCR", 2, {_, _, _, _, 0, _, _, _, _}, {true, false, false, false}},
      {"Elev [feet],ALTITUDE_METRES", "HDOP", "RCR", 2, {_, _, _, _, 1, _, _, _, _}, {true, false, false, false}},
      {"ALTO,ELEVATIONS,ALT(KM),HEIGHT_", "HDOP", "RCR", 4, {_, _, _, _, _, _, _, _, _}, {true, false, false, false}},
      {"name,NAME,lat", "HDOP", "RCR", 3, {2, _, _, _, _, 1, _, _, _}, {}},
      {"Straße,lat,Широта,lon", "HDOP", "RCR", 4, {1, 3, _, _, _, _, _, _, _}, {}},
      {"ﬁeld,latitude,höhe,lon", "HDOP", "RCR", 4, {1, 3, _, _, _, _, _, _, _}, {}},
      {"lat,lon,MYDOP", "MYDOP", "RCR", 3, {0, 1, _, _, _, _, _, 2, _}, {false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Settings settings;
    settings.hdop_field = c.hdop_field;
    settings.poi_field = c.poi_field;
    const HeaderInfo s = process_header(c.line, settings);
    EXPECT_EQ(s.header_item_count, c.count);
    // The count is stored beside the names, so both are checked: they must agree even for an empty
    // line, where each is 0.
    EXPECT_EQ(static_cast<count_t>(s.header.size()), c.count);
    EXPECT_EQ(positions(s), c.pos);
    EXPECT_EQ(flags(s), c.flags);
  }
}

TEST(ProcessHeader, ChoosesTheSeparatorAndUnquotesNames) {
  struct Case {
    const char* line;
    // Zero lets process_header choose the separator from the line; another character forces that
    // one, even if the line does not contain it, and the whole line is then one name.
    char setting;
    char separator;
    std::vector<std::string> names;
  };
  // Quotes are taken off only when they enclose a whole name: "a\"b\"" and the unclosed "\"open"
  // keep theirs. Doubled quotes inside a quoted name are dropped, so the name becomes say hi.
  const Case cases[] = {
      {"lat;lon;name", 0, ';', {"lat", "lon", "name"}},
      {"lat\tlon\t name", 0, '\t', {"lat", "lon", " name"}},
      {"lat|lon", 0, '|', {"lat", "lon"}},
      {"a;b,c", 0, ',', {"a;b", "c"}},  // a comma first
      {"a\tb;c", 0, ';', {"a\tb", "c"}},  // then ";", then tab
      {"\"x,y\";lat;lon", 0, ';', {"x,y", "lat", "lon"}},  // a comma inside quotes does not count
      {"lat;lon;;", 0, ';', {"lat", "lon"}},  // trailing separators go
      {"lat;lon", ',', ',', {"lat;lon"}},  // the setting forces it
      {"lat,lon", ';', ';', {"lat,lon"}},
      {"\"say \"\"hi\"\"\",b", 0, ',', {"say hi", "b"}},
      {"a\"b\",c", 0, ',', {"a\"b\"", "c"}},  // a quote inside a name is part of it
      {"lat,\"open", 0, ',', {"lat", "\"open"}},
      {"", 0, ',', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Settings settings;
    settings.csv_separator = c.setting;
    const HeaderInfo s = process_header(c.line, settings);
    EXPECT_EQ(s.separator, c.separator);
    EXPECT_EQ(s.header, c.names);
  }
}

// The unit counts only after an elevation name, so SPEED_FT and a bare FT are not feet elevations.
// Case, outer spaces and the style of brackets make no difference.
TEST(ProcessHeader, FeetInTheElevationName) {
  for (const char* name : {"ALT(FT)", "height_ft", " Elevation (feet) ", "ELE [FOOT]"})
    EXPECT_TRUE(is_feet_elevation(name)) << name;
  for (const char* name : {"ALT", "Altitude (m)", "HEIGHT_M", "SPEED_FT", "FT"})
    EXPECT_FALSE(is_feet_elevation(name)) << name;
}

TEST(LoadHeader, NamesCoordinateCandidatesOrSaysThereIsNoHeader) {
  MemoryFileSystem fs;
  fs.files["/d/known.csv"] = "lat,lon\r\n52.1,4.3\r\n";
  // The hint must name Pos A and Pos B, whose values have decimals, and leave out the whole
  // numbers of id and the times of when. The blank line between the records must not upset this.
  fs.files["/d/odd-names.csv"] =
      "id,Pos A,Pos B,when\r\n1,52.1234,4.5678,10:00:00\r\n\r\n2,52.1240,4.5690,10:00:01\r\n";
  // With ";" as the separator, 49,07N and 125,76W can be read as decimal commas with a hemisphere
  // letter, while the plain 7 under A is no candidate.
  fs.files["/d/letters.csv"] = "A;B;C\r\n7;49,07N;125,76W\r\n";
  fs.files["/d/one.csv"] = "x,LAT,y\r\n1,52.1,a\r\n";
  // Whole numbers alone could be anything: no field is picked by them.
  fs.files["/d/no-header.csv"] = "52,4,Home\r\n53,5,Work\r\n";
  fs.files["/d/counts.csv"] = "A,B,C\r\n1,2,3\r\n";
  struct Case {
    const char* path;
    const char* hint;
  };
  const Case cases[] = {
      {"/d/known.csv", ""},
      {"/d/odd-names.csv",
       "Latitude and longitude were not both recognised; these fields look like coordinates: \"Pos A\", \"Pos B\"."},
      {"/d/letters.csv",
       "Latitude and longitude were not both recognised; these fields look like coordinates: \"B\", \"C\"."},
      {"/d/one.csv", ""},  // the recognised latitude is no candidate, and nothing else looks like one
      {"/d/no-header.csv",
       "The file seems to have no header line: its first line looks like data, not like field names. Add a first "
       "line that names the fields, such as lat and lon."},
      {"/d/counts.csv", ""},  // whole numbers alone look like counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HeaderLoad load = load_header(fs, c.path, Settings());
    // A hint is advice and not a failure: even the file without a header line loads with no
    // problem set.
    EXPECT_EQ(load.problem, std::nullopt);
    EXPECT_EQ(load.hint, c.hint);
  }
}

TEST(ProcessHeader, KeepsNamesAsWritten) {
  // Matching ignores the spaces around a name, but the stored name keeps them, and characters
  // special to XML are stored unescaped.
  const HeaderInfo s = process_header("Lat, Long ,&<name>", Settings());
  EXPECT_EQ(s.header, (std::vector<std::string>{"Lat", " Long ", "&<name>"}));
}

TEST(LoadHeader, ReadsTheFirstLineOfTheFile) {
  MemoryFileSystem fs;
  // The byte order mark must go before the names are split, or it would become part of "id". The
  // empty names at the end are dropped, leaving three.
  fs.files["/d/commas.csv"] = "\xEF\xBB\xBFid,lat_dec,long_dec,,,\r\n1,2,3";
  // A line of separators alone gives no names but is still a line, so no problem is reported,
  // unlike for an empty file.
  fs.files["/d/only-commas.csv"] = ",,,\n1";
  // A lone carriage return ends the line too; otherwise the last name would run on into the x.
  fs.files["/d/cr.csv"] = "LAT,LON\rx";
  // The length of 12 is given because a string made from the literal alone would stop at the first
  // NUL. The NULs must vanish from the names, and the last comma then leaves no empty name.
  fs.files["/d/nul.csv"] = std::string("LAT\0,LON\0\0,\n", 12);
  struct Case {
    const char* path;
    std::vector<std::string> header;
  };
  const Case cases[] = {
      {"/d/commas.csv", {"id", "lat_dec", "long_dec"}},
      {"/d/only-commas.csv", {}},
      {"/d/cr.csv", {"LAT", "LON"}},
      {"/d/nul.csv", {"LAT", "LON"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HeaderLoad load = load_header(fs, c.path, Settings());
    const HeaderInfo& s = load.info;
    EXPECT_EQ(load.problem, std::nullopt);
    EXPECT_EQ(s.header, c.header);
    EXPECT_EQ(s.header_item_count, static_cast<count_t>(c.header.size()));
  }
}

TEST(LoadHeader, AFileWithoutHeaderLeavesNothingOfTheLastOne) {
  MemoryFileSystem fs;
  fs.files["/d/good.csv"] = "LAT,LON,HEIGHT,N/S\r\n";
  fs.files["/d/empty.csv"] = "";
  // Three bytes long, yet it counts as empty once the mark is taken off.
  fs.files["/d/bom-only.csv"] = "\xEF\xBB\xBF";
  struct Case {
    const char* path;
    const char* problem;
  };
  const Case cases[] = {
      {"/d/missing.csv", "Cannot open /d/missing.csv for reading: No such file or directory"},
      {"/d/empty.csv", "/d/empty.csv is empty: no header line"},
      {"/d/bom-only.csv", "/d/bom-only.csv is empty: no header line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A good header is loaded just before each failing one, so that positions, names or flags kept
    // from an earlier call would show up in the checks below.
    ASSERT_EQ(load_header(fs, "/d/good.csv", Settings()).problem, std::nullopt);
    const HeaderLoad load = load_header(fs, c.path, Settings());
    const HeaderInfo& s = load.info;
    EXPECT_EQ(load.problem, c.problem);
    EXPECT_TRUE(s.header.empty());
    EXPECT_EQ(s.header_item_count, 0);
    EXPECT_EQ(positions(s), (Positions{_, _, _, _, _, _, _, _, _}));
    EXPECT_EQ(flags(s), Flags{});
  }
}
