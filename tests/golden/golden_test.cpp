// Whole conversions through gridpin-convert, compared byte for byte with the
// KML files in expected/. Set GRIDPIN_UPDATE_GOLDEN=1 to write them anew
// (then read every difference before committing).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "process.h"

using namespace gridpin::test;
namespace fs = std::filesystem;

namespace {

const fs::path golden = GRIDPIN_GOLDEN;

struct Golden {
  const char* name;  // expected/<name>.kml
  const char* csv;  // cases/<csv>
  std::vector<std::string> args;
  const char* out;  // stdout
  const char* err;  // stderr
};

// The facts --facts prints for the three trips of trips.csv (a walk, a
// drive two hours later, a ferry over the antimeridian the next day).
#define TRIPS_FACTS                                                                                                \
  "2024-05-01 08:00\xE2\x80\x93"                                                                                   \
  "08:01\n  Distance: 0.10 km\n  Duration: 0:01:10\n  Moving time: 0:01:10\n  Average speed: 5.0 km/h\n"           \
  "  Top speed: 5.1 km/h\n  Lowest elevation: 600 m\n  Highest elevation: 618 m\n  Climb: 18 m\n  Descent: 0 m\n"  \
  "  Points: 8\n"                                                                                                  \
  "2024-05-01 10:05\xE2\x80\x93"                                                                                   \
  "10:06\n  Distance: 1.38 km\n  Duration: 0:01:10\n  Moving time: 0:01:10\n  Average speed: 70.8 km/h\n"          \
  "  Top speed: 91.0 km/h\n  Lowest elevation: 570 m\n  Highest elevation: 580 m\n  Climb: 0 m\n  Descent: 11 m\n" \
  "  Points: 8\n"                                                                                                  \
  "2024-05-02 00:10\xE2\x80\x93"                                                                                   \
  "00:12\n  Distance: 0.80 km\n  Duration: 0:02:30\n  Moving time: 0:02:30\n  Average speed: 19.2 km/h\n"          \
  "  Top speed: 19.0 km/h\n  Lowest elevation: 2 m\n  Highest elevation: 2 m\n  Climb: 0 m\n  Descent: 0 m\n"      \
  "  Points: 6\n"

const Golden goldens[] = {
    {"places-points", "places.csv", {}, "4 records read: 4 placemarks written\n", ""},
    {"places-line",
     "places.csv",
     {"--type", "line", "--follow-ground"},
     "4 records read: a path of 4 points written\n",
     ""},
    {"places-both-no-elevation",
     "places.csv",
     {"--type", "both", "--elev", "", "--fields", "Name,Comment"},
     "4 records read: 4 placemarks and a path of 4 points written\n",
     ""},
    {"logger-points",
     "logger.csv",
     {"--name", "INDEX", "--fields", "INDEX,HEIGHT,HDOP"},
     "7 records read: 6 placemarks written; left out: 1 by the precision filter (HDOP above 10)\n",
     ""},
    {"logger-both-tuned",
     "logger.csv",
     {"--type", "both", "--settings", "tuned.ini"},
     "7 records read: 2 placemarks and a path of 5 points written; left out: 2 by the precision filter (HDOP above "
     "5)\n",
     ""},
    {"logger-line-styled",
     "logger.csv",
     {"--type", "line", "--elev", "", "--line-color", "80ff8000", "--line-width", "4"},
     "7 records read: a path of 6 points written; left out: 1 by the precision filter (HDOP above 10)\n",
     ""},
    {"icons-field", "icons.csv", {}, "3 records read: 3 placemarks written\n", ""},
    {"icons-picked",
     "icons.csv",
     {"--icon-file", "/opt/pins/ylw-pushpin.png", "--settings", "tuned.ini"},
     "3 records read: 3 placemarks written\n",
     ""},
    {"quoting",
     "quoting.csv",
     {"--fields", "all"},
     "5 records read: 4 placemarks written; left out: 1 with the wrong number of fields\n",
     "gridpin-convert: Track.CSV: Item count problem on line #3\n"},
    // KML 2.2: times from DATE and TIME on the points and as a track, the
    // same records without times, a path with no time fields at all, and a
    // picked icon as one shared style. Those without a track are also
    // checked against the OGC schema (kml22_schema).
    {"kml22-logger-points",
     "logger.csv",
     {"--form", "2.2", "--name", "INDEX", "--time-zone", "+02:00"},
     "7 records read: 6 placemarks written; left out: 1 by the precision filter (HDOP above 10)\n",
     ""},
    {"kml22-logger-line-no-time",
     "logger.csv",
     {"--form", "2.2", "--type", "line", "--time", "none"},
     "7 records read: a path of 6 points written; left out: 1 by the precision filter (HDOP above 10)\n",
     ""},
    {"kml22-logger-both-track",
     "logger.csv",
     {"--form", "2.2", "--type", "both", "--settings", "tuned.ini"},
     "7 records read: 2 placemarks and a path of 5 points written; left out: 2 by the precision filter (HDOP above "
     "5)\n",
     ""},
    {"kml22-places-both",
     "places.csv",
     {"--form", "2.2", "--type", "both", "--fields", "Name,Comment"},
     "4 records read: 4 placemarks and a path of 4 points written\n",
     ""},
    {"kml22-icons-picked",
     "icons.csv",
     {"--form", "2.2", "--icon-file", "/opt/pins/ylw-pushpin.png"},
     "3 records read: 3 placemarks written\n",
     ""},
    {"kml22-icons-field",
     "icons.csv",
     {"--form", "2.2", "--settings", "tuned.ini"},
     "3 records read: 3 placemarks written\n",
     ""},
    // Trips: cut at gaps, dates and distances, coloured by speed, elevation
    // and trip, simplified, with their facts. The 2.2 ones are also checked
    // against the OGC schema.
    {"trips-line-split",
     "trips.csv",
     {"--type", "line", "--split-gap", "30m", "--facts"},
     TRIPS_FACTS "22 records read: a path of 22 points written\n",
     ""},
    {"trips-line-elevation",
     "trips.csv",
     {"--type", "line", "--colour-by", "elevation", "--split-distance", "1km"},
     "22 records read: a path of 22 points written\n",
     ""},
    {"kml22-trips-both-speed",
     "trips.csv",
     {"--form", "2.2", "--type", "both", "--split-gap", "30m", "--colour-by", "speed", "--facts"},
     TRIPS_FACTS "22 records read: 22 placemarks and a path of 22 points written\n",
     ""},
    {"kml22-trips-line-simplified",
     "trips.csv",
     {"--form", "2.2", "--type", "line", "--split", "day", "--colour-by", "trip", "--simplify", "5"},
     "22 records read: a path of 22 points written\n",
     ""},
    // Files as other loggers and spreadsheets write them, with no options.
    {"suffix-letters",
     "suffix.csv",
     {"--type", "both"},
     "4 records read: 4 placemarks and a path of 4 points written\n",
     ""},
    {"semicolon-decimal-comma",
     "semicolon.csv",
     {},
     "3 records read: 2 placemarks written; left out: 1 by the precision filter (HDOP above 10)\n",
     ""},
    {"tab-quoted-names",
     "tab.csv",
     {"--type", "both"},
     "3 records read: 3 placemarks and a path of 3 points written\n",
     ""},
};

std::string diff(const fs::path& a, const fs::path& b) {
  TempDir t;
  std::string cmd = "diff -u '" + a.string() + "' '" + b.string() + "' > '" + (t.path / "d").string() + "'";
  // diff exits 1 when the files differ; what it wrote is all that counts.
  [[maybe_unused]] int status = std::system(cmd.c_str());
  return slurp(t.path / "d");
}

}  // namespace

class GoldenTest : public testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, WritesTheExpectedKml) {
  const Golden& g = GetParam();
  TempDir dir;
  // A mixed-case name: the output's file name is lower-cased beside it.
  fs::copy_file(golden / "cases" / g.csv, dir.path / "Track.CSV");
  fs::copy_file(golden / "cases" / "tuned.ini", dir.path / "tuned.ini");
  std::vector<std::string> args = g.args;
  args.push_back("Track.CSV");
  Ran r = run_program(converter(GRIDPIN_CONVERT), args, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, g.out);
  EXPECT_EQ(r.err, g.err);

  const fs::path actual = dir.path / "track.kml";
  const fs::path expected = golden / "expected" / (std::string(g.name) + ".kml");
  ASSERT_TRUE(fs::exists(actual));
  EXPECT_EQ(std::system((std::string(XMLLINT) + " --noout '" + actual.string() + "'").c_str()), 0);
  if (std::getenv("GRIDPIN_UPDATE_GOLDEN")) fs::copy_file(actual, expected, fs::copy_options::overwrite_existing);
  if (slurp(actual) != slurp(expected)) {
    fs::create_directories(GRIDPIN_ACTUAL);
    const fs::path keep = fs::path(GRIDPIN_ACTUAL) / (std::string(g.name) + ".kml");
    fs::copy_file(actual, keep, fs::copy_options::overwrite_existing);
    ADD_FAILURE() << "output differs from " << expected << "; kept it as " << keep << "\n" << diff(expected, keep);
  }
}

INSTANTIATE_TEST_SUITE_P(Conversions, GoldenTest, testing::ValuesIn(goldens),
                         [](const testing::TestParamInfo<Golden>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// GDAL reads the positions back from the golden files of the other
// families: the hemisphere letters, decimal commas and degrees with minutes
// came out as the signed decimals they stand for.
TEST(GoldenPositions, GdalReadsTheSignedPositions) {
  if (std::string(OGRINFO).empty()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  struct Case {
    const char* kml;
    std::vector<std::string> geometries;
  };
  const Case cases[] = {
      {"suffix-letters",
       {"POINT Z (-125.7648551 49.0733336 12)", "POINT Z (-125.764701 49.0734102 13)", "POINT Z (151.2093 -33.8688 58)",
        "POINT Z (-125.7646 49.0735 14)",
        "LINESTRING Z (-125.7648551 49.0733336 12,-125.764701 49.0734102 13,151.2093 -33.8688 58,-125.7646 49.0735 "
        "14)"}},
      {"semicolon-decimal-comma", {"POINT Z (4.5678 52.1234 12.5)", "POINT Z (151.2093 -33.8688 58)"}},
      {"tab-quoted-names",
       {"POINT Z (-125.7648551 49.0733336 30)", "POINT Z (-125.764861111111 49.0733333333333 76)",
        "POINT Z (-125.76485 49.0733333333333 10)",
        "LINESTRING Z (-125.7648551 49.0733336 30,-125.764861111111 49.0733333333333 76,-125.76485 "
        "49.0733333333333 10)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kml);
    const fs::path kml = golden / "expected" / (std::string(c.kml) + ".kml");
    Ran r = run_program(OGRINFO, {"-ro", "-al", "-q", kml.string()}, golden);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> geometries;
    std::size_t at = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = r.out.substr(at, end - at);
      line.erase(0, line.find_first_not_of(' '));
      if (line.starts_with("POINT") || line.starts_with("LINESTRING")) geometries.push_back(line);
    }
    EXPECT_EQ(geometries, c.geometries);
  }
}

// A real logger's export: one placemark per record that passes the filters.
TEST(RealLogs, OnePlacemarkPerRecordAndWellFormed) {
  const fs::path real = GRIDPIN_REALDATA;
  if (!fs::exists(real / "mtk_logger_m241.csv")) GTEST_SKIP() << "no real logs beside the project";
  struct Case {
    const char* file;
    const char* type;
    std::size_t placemarks;
    // The reviewed document, byte for byte: its size and FNV-1a hash, as
    // the logs themselves stay outside the repository.
    std::size_t size;
    std::uint64_t fnv;
  };
  // The M-241 log has 1199 records, none with an HDOP above 10, seven of
  // them marked B (points of interest); both mode adds the path.
  const Case cases[] = {
      {"mtk_logger_m241.csv", "points", 1199, 636912, 0x969ccf2fa3e35ec7},
      {"mtk_logger_m241.csv", "both", 8, 38666, 0xa72af2243f27aa1c},
      {"iblue747.csv", "points", 747, 334820, 0x1d249d819433a436},
      {"iblue747.csv", "line", 1, 18976, 0x2cb4e33fa720b694},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.type);
    TempDir dir;
    fs::copy_file(real / c.file, dir.path / c.file);
    Ran r = run_program(converter(GRIDPIN_CONVERT), {"--type", c.type, c.file}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    fs::path kml = dir.path / fs::path(c.file).replace_extension(".kml");
    EXPECT_EQ(std::system((std::string(XMLLINT) + " --noout '" + kml.string() + "'").c_str()), 0);
    std::string text = slurp(kml);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("<Placemark>", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, c.placemarks);
    std::uint64_t fnv = 0xcbf29ce484222325;
    for (unsigned char byte : text) fnv = (fnv ^ byte) * 0x100000001b3;
    EXPECT_EQ(text.size(), c.size);
    EXPECT_EQ(fnv, c.fnv);
  }
}

// The Windows build, through wine, writes the Linux build's bytes for every
// real logger export in every output type, as KML and as a KMZ archive
// (the same libzip and zlib on both).
TEST(RealLogs, WindowsBuildWritesTheLinuxBytes) {
  const fs::path real = GRIDPIN_REALDATA;
  if (!converter_is_windows()) GTEST_SKIP() << "only with the Windows build (GRIDPIN_CONVERT_WINE)";
  if (!fs::exists(real)) GTEST_SKIP() << "no real logs beside the project";
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(real))
    if (e.path().extension() == ".csv") logs.push_back(e.path());
  ASSERT_FALSE(logs.empty());
  for (const fs::path& log : logs) {
    for (const std::string type : {"points", "line", "both"}) {
      for (const std::string ext : {".kml", ".kmz"}) {
        SCOPED_TRACE(log.filename().string() + " " + type + " " + ext);
        TempDir dir;
        fs::copy_file(log, dir.path / log.filename());
        const std::string name = log.filename().string();
        std::vector<std::string> args{"--type", type};
        if (ext == ".kmz") args.push_back("--kmz");
        const auto to = [&](const std::string& out) {
          std::vector<std::string> a = args;
          a.insert(a.end(), {"-o", out + ext, name});
          return a;
        };
        Ran linux_run = run_program(GRIDPIN_CONVERT, to("linux"), dir.path);
        Ran windows_run = run_program(converter(GRIDPIN_CONVERT), to("windows"), dir.path);
        ASSERT_EQ(linux_run.status, 0) << linux_run.err;
        EXPECT_EQ(windows_run.status, 0) << windows_run.err;
        EXPECT_EQ(windows_run.out, linux_run.out);
        EXPECT_EQ(windows_run.err, linux_run.err);
        EXPECT_TRUE(slurp(dir.path / ("windows" + ext)) == slurp(dir.path / ("linux" + ext)));
      }
    }
  }
}
