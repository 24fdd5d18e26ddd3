#include <gtest/gtest.h>

#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"

using namespace gridpin;

namespace {

// Positions in the order lat, lon, lat_dir, lon_dir, elev, name, icon, hdop, rcr.
using Positions = std::array<position_t, 9>;
// Flags in the order elev, dir, hdop, rcr.
using Flags = std::array<bool, 4>;

Positions positions(const HeaderInfo& s) {
  return {s.pos_lat, s.pos_lon, s.pos_lat_dir, s.pos_lon_dir, s.pos_elev, s.pos_name, s.pos_icon, s.pos_hdop, s.pos_rcr};
}
Flags flags(const HeaderInfo& s) { return {s.csv_has_elev, s.csv_has_dir, s.csv_has_hdop, s.csv_has_rcr}; }

constexpr position_t _ = -1;

}  // namespace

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
      {" LAT,LON", "HDOP", "RCR", 2, {_, 1, _, _, _, _, _, _, _}, {}},
      {"time,gps_hdop,rcr", "HDOP", "RCR", 3, {_, _, _, _, _, _, _, 1, 2}, {false, false, true, true}},
      {"ELEVATION_M", "HDOP", "RCR", 1, {_, _, _, _, _, _, _, _, _}, {true, false, false, false}},
      {"N/S,LAT,E/W,LON", "HDOP", "RCR", 4, {1, 3, 0, 2, _, _, _, _, _}, {false, true, false, false}},
      {"x,hdop,y_HDOP", "hdop", "RCR", 3, {_, _, _, _, _, _, _, 2, _}, {}},
      {"time,lat,lon,type", "HDOP", "TYPE", 4, {1, 2, _, _, _, _, _, _, 3}, {false, false, false, true}},
      {"", "HDOP", "RCR", 0, {_, _, _, _, _, _, _, _, _}, {}},
      {"LAT,LATITUDE,LON,LONG_DEC", "HDOP", "RCR", 4, {1, 3, _, _, _, _, _, _, _}, {}},
      {"Latitude,Longitude,Height,Icon", "HDOP", "RCR", 4, {0, 1, _, _, 2, _, 3, _, _}, {true, false, false, false}},
      {"HEIGHT_FT,RCR2,gps HDOP x", "HDOP", "RCR", 3, {_, _, _, _, _, _, _, _, _}, {true, false, true, true}},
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
    EXPECT_EQ(static_cast<count_t>(s.header.size()), c.count);
    EXPECT_EQ(positions(s), c.pos);
    EXPECT_EQ(flags(s), c.flags);
  }
}

TEST(ProcessHeader, KeepsNamesAsWritten) {
  const HeaderInfo s = process_header("Lat, Long ,&<name>", Settings());
  EXPECT_EQ(s.header, (std::vector<std::string>{"Lat", " Long ", "&<name>"}));
}

TEST(LoadHeader, ReadsTheFirstLineOfTheFile) {
  MemoryFileSystem fs;
  fs.files["/d/commas.csv"] = "\xEF\xBB\xBFid,lat_dec,long_dec,,,\r\n1,2,3";
  fs.files["/d/only-commas.csv"] = ",,,\n1";
  fs.files["/d/cr.csv"] = "LAT,LON\rx";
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
