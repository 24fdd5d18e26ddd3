/*
 * Converts small CSV texts held in memory and compares the resulting KML, report and set of files
 * with expected values. Most tests go through Conversion, which stores the CSV, loads its header,
 * derives the default selections, applies the test's change and runs; the test then reads its kml
 * and report. Whole documents are expected as head, placemark text and tail joined together, while
 * narrower tests pull the contents of single tags out of the KML and compare lists. Tests that
 * need their own input path or file system call load_header, default_selections and run_conversion
 * themselves, in that order, because each step needs the result of the one before.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>

#include "gridpin/header.h"
#include "gridpin/kmz.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"

using namespace gridpin;

namespace {

// Whole documents are compared as strings, so the \r\n line ends and the spacing here and in the
// builders below must match the writer byte for byte.
const std::string head = "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n<Folder>\r\n";
const std::string tail = "</Folder>\r\n</kml>\r\n";

// One conversion of `csv` held in memory, with the selections a freshly
// chosen file gets, changed by `adjust`.
struct Conversion {
  MemoryFileSystem fs;
  Settings settings = apply_settings_text("");  // the settings as start-up leaves them
  HeaderInfo header;
  RunReport report;
  std::string kml;

  // The header and the default selections are made before adjust runs, so a setting changed in
  // adjust reaches the run itself but not the choice of columns. A test that wants other columns
  // changes the selections instead.
  Conversion(const std::string& csv, OutputType type, const std::function<void(Settings&, Selections&)>& adjust = {}) {
    fs.files["/in/track.csv"] = csv;
    HeaderLoad load = load_header(fs, "/in/track.csv", settings);
    // EXPECT rather than ASSERT, since ASSERT returns from the function and does not compile in a
    // constructor. A failed load is recorded and the run still goes ahead.
    EXPECT_EQ(load.problem, std::nullopt);
    header = load.info;
    Selections sel = fresh();
    sel.type = type;
    // A default-made std::function is false here; calling it would throw std::bad_function_call.
    if (adjust) adjust(settings, sel);
    report = rerun(sel);
    // The count comes first because operator[] would add an empty file to the map, and Refusals
    // checks that the CSV is the only file left. The text "(no file)" also tells a missing output
    // from an empty one.
    kml = fs.files.count("/in/track.kml") ? fs.files["/in/track.kml"] : "(no file)";
  }
  // Derived again from the loaded header and the settings as they now stand. Changes made by
  // adjust to the selections, and the output type, are not in it, so a caller sets the type again.
  Selections fresh() const { return default_selections(header, settings, "/in/track.csv"); }
  // Returns the new report but leaves the members report and kml as the constructor set them; the
  // output of a second run is read from fs.
  RunReport rerun(const Selections& sel, const ProgressHook& progress = {}) {
    return run_conversion(fs, header, settings, sel, progress);
  }
};

// The texts go in as they are: a caller passes them already escaped, and the coordinates with the
// longitude first. Without an href the whole style block is left out, not written empty.
std::string point(const std::string& des, const std::string& name, const std::string& coords, bool absolute = false,
                  const std::string& href = "") {
  std::string s = "  <Placemark>\r\n    <description>" + des + "</description>\r\n    <name>" + name + "</name>\r\n";
  if (!href.empty())
    s += "<Style>\r\n  <IconStyle>\r\n    <Icon>\r\n      <href>" + href +
         "</href>\r\n    </Icon>\r\n  </IconStyle>\r\n</Style>\r\n";
  s += "      <Point>\r\n        <altitudeMode>" + std::string(absolute ? "absolute" : "clampToGround") +
       "</altitudeMode>\r\n        <coordinates>" + coords + "</coordinates>\r\n      </Point>\r\n  </Placemark>\r\n";
  return s;
}

// The defaults are the colour, width and flags of a run without elevation whose selections nobody
// changed. The colour is inserted unescaped, so a test with markup characters in it passes the
// escaped form.
std::string path_open(bool tess = false, bool absolute = false, const std::string& color = "FF0000FF", int width = 1) {
  return "  <Placemark>\r\n    <name>Google Earth - New Path</name>\r\n    <Style>\r\n      <LineStyle>\r\n"
         "        <color>" +
         color + "</color>\r\n        <width>" + std::to_string(width) +
         "</width>\r\n      </LineStyle>\r\n    </Style>\r\n<LineString id=\"khLineString553\">\r\n"
         "  <extrude>0</extrude>\r\n    <tessellate>" +
         (tess ? "1" : "0") +
         "</tessellate>\r\n"
         "    <altitudeMode>" +
         (absolute ? "absolute" : "clampToGround") +
         "</altitudeMode>\r\n"
         "      <coordinates>\r\n";
}

const std::string path_close = "      </coordinates>\r\n    </LineString>\r\n  </Placemark>\r\n";

// The coordinates of every point placemark, in order.
std::vector<std::string> coordinates(const std::string& kml) {
  // The path's coordinates element would match too, so tests with a path in the document pass it
  // through points_part first.
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = kml.find("<coordinates>", at)) != std::string::npos;) {
    // 13 is the length of "<coordinates>", so the search and the cut start at the text behind the
    // tag.
    at += 13;
    // If the closing tag were missing, end would be npos and substr would take the rest of the
    // document, which shows as a wrong value rather than an exception.
    std::size_t end = kml.find("</coordinates>", at);
    out.push_back(kml.substr(at, end - at));
  }
  return out;
}

// Finds only opening tags without attributes, at any depth, and returns the text still escaped;
// expected values therefore hold &amp; and the like.
std::vector<std::string> tags(const std::string& kml, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (std::size_t at = 0; (at = kml.find(open, at)) != std::string::npos;) {
    at += open.size();
    out.push_back(kml.substr(at, kml.find(close, at) - at));
  }
  return out;
}

using Texts = std::vector<std::string>;

// The point placemarks of a document: everything before the path.
std::string points_part(const std::string& kml) {
  // Without a path find gives npos and substr returns the whole document, so the same call serves
  // points mode.
  return kml.substr(0, kml.find("  <Placemark>\r\n    <name>Google Earth - New Path"));
}

}  // namespace

TEST(Run, HeaderOnlyGivesTheBareFrame) {
  Conversion points("LAT,LON\r\n", OutputType::points);
  EXPECT_EQ(points.kml, head + tail);
  EXPECT_EQ(points.report.finished_text(), "Finished!\r\n\r\nProcessed 0 records");
  // A path with no tuples is still written in line mode, while points mode leaves nothing between
  // head and tail.
  Conversion line("LAT,LON\r\n", OutputType::line);
  EXPECT_EQ(line.kml, head + path_open() + path_close + tail);
}

TEST(Run, WholeDocumentInBothMode) {
  // The description keeps the value as written, "12 m", while the coordinates take the number 12.
  // A record with an elevation makes both the point and the path absolute.
  Conversion c("LAT,LONG,ELEVATION,NAME\r\n52.1,4.3,12 m,Home\r\n", OutputType::both);
  EXPECT_EQ(c.kml,
            head +
                point("LAT = 52.1<br/>LONG = 4.3<br/>ELEVATION = 12 m<br/>NAME = Home", "Home", "4.3,52.1,12", true) +
                path_open(false, true) + "4.3,52.1,12\r\n" + path_close + tail);
  // One record counts twice in both mode: once as a point and once as a path tuple.
  EXPECT_EQ(c.report.processed(), 2);
}

TEST(Run, FaultyLinesAreReportedOnceWithTheirLineNumbers) {
  // Line 1 is the header; empty lines count as lines and are skipped silently.
  const std::string csv = "LAT,LON,X\r\n1,2,a\r\n1,2\r\n\r\n3,4,b\r\n5,6,c,d\r\n";
  // In both mode a record can serve the points and the path, yet a faulty line must be listed and
  // counted once.
  for (OutputType type : {OutputType::points, OutputType::line, OutputType::both}) {
    SCOPED_TRACE(static_cast<int>(type));
    Conversion c(csv, type);
    EXPECT_EQ(c.report.problems, (Texts{"Item count problem on line #3", "Item count problem on line #6"}));
    EXPECT_EQ(c.report.problem_count, 2);
    EXPECT_TRUE(c.report.finished());
  }
  Conversion c(csv, OutputType::points);
  EXPECT_EQ(c.report.problem_text(), "Item count problem on line #3\r\nItem count problem on line #6\r\n");
  EXPECT_EQ(coordinates(c.kml), (Texts{"2,1", "4,3"}));
  EXPECT_EQ(c.report.processed(), 2);
}

TEST(Run, ProblemListStopsAt24AndSaysHowManyMore) {
  std::string csv = "LAT,LON\r\n";
  // The faulty lines are numbers 2 to 31. The first 24 of them, 2 to 25, get an entry each, and
  // one closing entry stands for the other 30 - 24 = 6.
  for (int i = 0; i < 30; ++i) csv += "1\r\n";
  Conversion c(csv, OutputType::both);
  // ASSERT, because the fixed indexes below would read past the end of a shorter list.
  ASSERT_EQ(c.report.problems.size(), 25u);
  EXPECT_EQ(c.report.problems[0], "Item count problem on line #2");
  EXPECT_EQ(c.report.problems[23], "Item count problem on line #25");
  EXPECT_EQ(c.report.problems[24], "... and 6 more lines with an item count problem");
  // The count goes on past the end of the list: 30, not the 25 entries.
  EXPECT_EQ(c.report.problem_count, 30);
}

TEST(Run, BothModeOffersEveryIntervalthRecord) {
  // Empty and faulty lines do not move the interval on. With interval 2 the good records 1, 3 and
  // 5 are taken; counting every line would give only 1 and 5.
  const std::string csv = "LAT,LON\r\n1,1\r\n2,2\r\n\r\n3,3\r\nbad\r\n4,4\r\n5,5\r\n";
  struct Case {
    int interval;
    Texts points;
  };
  // A negative interval acts as its absolute value, and one larger than the number of records
  // leaves just the first.
  const Case cases[] = {
      {2, {"1,1", "3,3", "5,5"}},
      {0, {"1,1", "2,2", "3,3", "4,4", "5,5"}},  // 0 acts as 1
      {-2, {"1,1", "3,3", "5,5"}},
      {9, {"1,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    Conversion run(csv, OutputType::both, [&](Settings& s, Selections&) { s.poi_interval = c.interval; });
    std::string points = points_part(run.kml);
    EXPECT_EQ(coordinates(points), c.points);
    // The path keeps all five records whatever the interval, so interval 2 gives 3 points + 5
    // tuples = 8.
    EXPECT_EQ(run.report.processed(), static_cast<count_t>(c.points.size() + 5));
  }
}

TEST(Run, IntervalPlaysNoPartInPointsMode) {
  Conversion c("LAT,LON\r\n1,1\r\n2,2\r\n", OutputType::points, [](Settings& s, Selections&) { s.poi_interval = 2; });
  EXPECT_EQ(coordinates(c.kml), (Texts{"1,1", "2,2"}));
}

TEST(Run, Refusals) {
  struct Case {
    const char* name;
    std::function<void(Settings&, Selections&)> adjust;
    const char* message;
  };
  // Each case spoils one selection of a CSV that otherwise converts, so the refusal can come from
  // that selection alone.
  const Case cases[] = {
      {"no file chosen", [](Settings&, Selections& s) { s.Text1.clear(); }, "Please select a CSV file"},
      {"no latitude", [](Settings&, Selections& s) { s.LAT_COL = -1; },
       "Please select the latitude and longitude fields before converting."},
      {"no longitude", [](Settings&, Selections& s) { s.LON_COL = -1; },
       "Please select the latitude and longitude fields before converting."},
      {"output is the input", [](Settings&, Selections& s) { s.output_path = s.Text1; },
       "Cannot convert /in/track.csv: the KML file would replace the CSV file itself (/in/track.csv). Choose "
       "another output file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion run("LAT,LON\r\n1,2\r\n", OutputType::points, c.adjust);
    EXPECT_EQ(run.report.outcome, RunReport::Outcome::refused);
    EXPECT_EQ(run.report.message, c.message);
    EXPECT_EQ(run.kml, "(no file)");
    // The CSV is the one file left: a refused run has created no output, not even an empty one.
    EXPECT_EQ(run.fs.files.size(), 1u);
  }
}

// A run that fails or is cancelled (the input missing, a full disk, ...)
// is a case in tests/reliability/failure_paths_test.cpp, run there through
// the engine in memory, on disk and through gridpin-convert alike.

// The document's name for its input and the output's name come from one
// split of the input's path: on POSIX a "\" is part of the file's name,
// on Windows it ends a folder.
TEST(Run, DocumentAndOutputNamesSplitThePathAlike) {
  struct Case {
    const char* input;
    const char* output;  // on POSIX
    const char* name;
    const char* windows_output;
    const char* windows_name;
  };
  // The output's file name is lower-cased but its folder is not, and the document's name keeps its
  // case. For "/in/Dir\Track.csv" this shows where the split fell: POSIX lowers "Dir" as part of
  // the name, Windows keeps it as a folder.
  const Case cases[] = {
      {"/in/Dir\\Track.csv", "/in/dir\\track.kml", "Dir\\Track.csv", "/in/Dir\\track.kml", "Track.csv"},
      {"/in/Track.CSV", "/in/track.kml", "Track.CSV", "/in/track.kml", "Track.CSV"},
      {"Track.csv", "track.kml", "Track.csv", "track.kml", "Track.csv"},
      {"/in/a&b.csv", "/in/a&b.kml", "a&amp;b.csv", "/in/a&b.kml", "a&amp;b.csv"},
  };
#ifdef _WIN32
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    MemoryFileSystem fs;
    fs.files[c.input] = "LAT,LON\r\n1,2\r\n";
    // The head written under the start-up settings holds no name for the document, so this test
    // asks for a form that has one.
    const Settings settings = apply_settings_text("KML_FORM=2.2\n");
    const HeaderLoad load = load_header(fs, c.input, settings);
    const RunReport report = run_conversion(fs, load.info, settings, default_selections(load.info, settings, c.input));
    ASSERT_TRUE(report.finished()) << report.message;
    const std::string output = windows ? c.windows_output : c.output;
    EXPECT_EQ(report.output_path, output);
    // Must stop the test here if the file is missing, because fs.files[output] below would add an
    // empty entry under that name.
    ASSERT_EQ(fs.files.count(output), 1u);
    EXPECT_NE(fs.files[output].find("<name>" + std::string(windows ? c.windows_name : c.name) + "</name>"),
              std::string::npos)
        << fs.files[output];
  }
}

// A KMZ archive asked of a build that makes none is refused before
// anything is read, as a value that says so (the command line makes it a
// usage error): the input is not opened again, no progress is reported, no
// file is made. A build that makes archives writes one.
TEST(Run, AnArchiveWhereTheBuildMakesNoneIsRefusedBeforeAnyRead) {
  // Hands each call on to a MemoryFileSystem and counts only the opening of text files for
  // reading, which is how the test sees whether the input was read.
  class Counting final : public TextFileSystem {
   public:
    MemoryFileSystem memory;
    int opens = 0;
    Opened<TextReader> OpenTextFile(const std::string& path) override {
      ++opens;
      return memory.OpenTextFile(path);
    }
    Opened<TextWriter> CreateTextFile(const std::string& path) override { return memory.CreateTextFile(path); }
    bool same_file(const std::string& a, const std::string& b) override { return memory.same_file(a, b); }
    Opened<ScratchFile> CreateScratchFile(const std::string& out) override { return memory.CreateScratchFile(out); }
    Opened<PositionedSink> CreateBinaryFile(const std::string& path) override { return memory.CreateBinaryFile(path); }
  } fs;
  fs.memory.files["/in/track.csv"] = "LAT,LON\r\n1,2\r\n";
  const Settings settings = apply_settings_text("KMZ=1\n");
  const HeaderLoad load = load_header(fs, "/in/track.csv", settings);
  Selections sel = default_selections(load.info, settings, "/in/track.csv");
  // If the setting did not reach the selections, the run would write plain KML and the refusal
  // would go untested.
  ASSERT_TRUE(sel.kmz);
  // Loading the header reads the input, so the count restarts here and covers the run alone.
  fs.opens = 0;
  int reports = 0;
  // The hook counts its calls and returns true each time, since the count is above 0 once
  // incremented.
  const RunReport report = run_conversion(
      fs, load.info, settings, sel, [&](const Progress&) { return ++reports > 0; },
      RunTuning{.chunk_bytes = 1, .threads = 1});
  // What is expected depends on the build: with archive support the run must finish and leave
  // track.kmz, and the refusal checks below are not reached.
  if (kmz_available()) {
    EXPECT_TRUE(report.finished()) << report.message;
    EXPECT_EQ(fs.memory.files.count("/in/track.kmz"), 1u);
    return;
  }
  EXPECT_EQ(report.outcome, RunReport::Outcome::refused);
  EXPECT_EQ(report.failure.side, RunReport::Failure::Side::build);
  EXPECT_EQ(report.message,
            "Cannot open /in/track.kmz for writing: this build of gridpin cannot make KMZ archives; write a .kml file "
            "instead");
  EXPECT_EQ(fs.opens, 0);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(fs.memory.files.size(), 1u);
}

TEST(Run, TwoRunsGiveTheSameFile) {
  Conversion c("LAT,LON,NAME\r\n1,2,a\r\n3,4,\r\n", OutputType::both);
  const std::string first = c.kml;
  Selections sel = c.fresh();
  // fresh() does not carry over the type given to the constructor, and without this line the two
  // runs could differ in output type.
  sel.type = OutputType::both;
  c.rerun(sel);
  // Read from fs because rerun does not refresh c.kml, which would compare the first run with
  // itself.
  EXPECT_EQ(c.fs.files["/in/track.kml"], first);
}

// Feet become metres rounded to a whole number: 100ft is 30.48 and gives 30, and a bare 3 under
// HEIGHT_FT is 0.91 and gives 1, so the fraction is not simply cut. Metres keep their decimals, as
// in 12.5 m. The unit is case-sensitive: 5FT is no elevation, and the point then has two
// coordinates and no third.
TEST(Points, FiltersAndValues) {
  struct Case {
    const char* name;
    std::string csv;
    OutputType type;
    Texts coords;
    // Left empty where a case says nothing about names, and then not compared. Empty coords, by
    // contrast, demand that no point is written.
    Texts names;
  };
  // HDOP is compared by value, not as text: 010 and 10. equal the limit of 10 and pass, 10.0000001
  // does not, and an empty or non-numeric HDOP drops nothing. Default names number the points
  // written, not the records read, so in the first case the third record becomes "Point 1" after
  // the second is dropped. The point of interest filter, like the interval, acts in both mode
  // only.
  const Case cases[] = {
      {"HDOP at the limit passes, above it does not",
       "LAT,LON,HDOP\r\n1,1,10\r\n2,2,10.5\r\n3,3,\r\n4,4,x\r\n",
       OutputType::points,
       {"1,1", "3,3", "4,4"},
       {"Point 0", "Point 1", "Point 2"}},
      {"HDOP compared as the number it is",
       "LAT,LON,HDOP\r\n1,1,10.0\r\n2,2,10.000001\r\n3,3,10.0000001\r\n"
       "4,4,9.999999\r\n5,5,010\r\n6,6,10.\r\n7,7,011\r\n8,8, 10.5\r\n9,9,0000000009\r\n10,10,99999999999\r\n",
       OutputType::points,
       {"1,1", "4,4", "5,5", "6,6", "9,9"},
       {}},
      {"point of interest only in both mode",
       "LAT,LON,RCR\r\n1,1,TB\r\n2,2,T\r\n3,3,b\r\n",
       OutputType::points,
       {"1,1", "2,2", "3,3"},
       {"Point 0", "Point 1", "Point 2"}},
      {"point of interest in both mode",
       "LAT,LON,RCR\r\n1,1,TB\r\n2,2,T\r\n3,3,b\r\n",
       OutputType::both,
       {"1,1"},
       {"Point 0"}},
      {"flags without a field filter nothing",
       "LAT,LON,RCR2,gps HDOP x\r\n1,1,T,99\r\n",
       OutputType::both,
       {"1,1"},
       {"Point 0"}},
      {"direction letters",
       "LAT,N/S,LON,E/W\r\n045.50,N,75.25,W\r\n-33.9,n,1,e\r\n33.9,S,-1,w\r\n-33.9,s,2, E\r\n"
       "1.50,North,2.50,\r\n",
       OutputType::points,
       {"-75.25,45.5", "1,33.9", "-1,-33.9", "2,-33.9", "2.50,1.50"},
       {}},
      {"a direction letter on a non-number: no position, the record is left out",
       "LAT,N/S,LON\r\nabc,S,1\r\n",
       OutputType::points,
       {},
       {}},
      {"elevation forms",
       "LAT,LON,HEIGHT\r\n1,1,100ft\r\n1,1,100 ft\r\n1,1,250m\r\n1,1, 250 m \r\n1,1,5FT\r\n"
       "1,1,\r\n1,1,12.5 m\r\n1,1,tall ft\r\n1,1,-16.4042ft\r\n",
       OutputType::points,
       // What no rule makes a number of is no elevation: the point stands on the ground.
       {"1,1,30", "1,1,30", "1,1,250", "1,1,250", "1,1", "1,1", "1,1,12.5", "1,1", "1,1,-5"},
       {}},
      {"every m goes, then the spaces",
       "LAT,LON,HEIGHT\r\n1,1,12m5\r\n1,1,mm 7 m\r\n1,1,7 m m\r\n1,1,5 fm\r\n",
       OutputType::points,
       {"1,1,125", "1,1,7", "1,1,7", "1,1"},
       {}},
      {"elevation flag without a field", "LAT,LON,HEIGHT GAIN\r\n1,2,3\r\n", OutputType::points, {"2,1"}, {}},
      {"an elevation field named in feet",
       "LAT,LON,HEIGHT_FT\r\n1,2,3\r\n1,2,100 ft\r\n1,2, 12.5 m \r\n1,2,x\r\n",
       OutputType::points,
       {"2,1,1", "2,1,30", "2,1,12.5", "2,1"},
       {}},
      {"names from the name field",
       "LAT,LON,NAME\r\n1,1,  Home \r\n2,2,\"A,B\"\r\n",
       OutputType::points,
       {"1,1", "2,2"},
       {"  Home ", "A,B"}},
      {"quoted commas and escapes",
       "LAT,LON,NAME\r\n1,1,\"<a & b>\"\r\n",
       OutputType::points,
       {"1,1"},
       {"&lt;a &amp; b&gt;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion run(c.csv, c.type);
    std::string points = points_part(run.kml);
    EXPECT_EQ(coordinates(points), c.coords);
    if (!c.names.empty()) {
      EXPECT_EQ(tags(points, "name"), c.names);
    }
  }
}

TEST(Points, DirectionLettersWriteTheNumberTextForm) {
  struct Case {
    std::string lat;
    const char* ns;
    std::string lon;
    const char* ew;
    std::string coordinates;
  };
  // The letter sets the sign whatever sign the number has: -7 with W stays -7. Zero never gets a
  // minus. Fifteen significant digits survive, so 12.3456789012345 is unchanged while
  // 89.99999999999999, with sixteen, becomes 90, and small values are written out without an
  // exponent. A blank letter leaves the text alone, which is why +12.50 keeps its plus and its
  // last zero.
  const Case cases[] = {
      {"-0.000", "S", "0", "W", "0,0"},
      {"000", "N", "-000.0", "E", "0,0"},
      {".5", "S", "5.", "W", "-5,-0.5"},
      {"1234567890123456", "N", "123456789012345.6", "W", ""},
      {"89.99999999999999", "N", "179.9999999999999", "W", "-180,90"},
      {"0.0000001", "S", "-0.00000012345678901234", "E", "0.00000012345678901234,-0.0000001"},
      {"+12.50", " ", "1", "E", "1,+12.50"},
      {" 12.5 ", "S", " -7 ", "W", "-7,-12.5"},
      {"12.3456789012345", "N", "99.999999999999999", "E", "100,12.3456789012345"},
      {"1e5", "N", "0x10", "W", ""},
      {"00012.500", "s", "-0000.0001000", "w", "-0.0001,-12.5"},
      {"0." + std::string(400, '0') + "1", "N", std::string(400, '9'), "E", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lat);
    Conversion run("LAT,N/S,LON,E/W\r\n" + c.lat + "," + c.ns + "," + c.lon + "," + c.ew + "\r\n", OutputType::points);
    // Too small for a double reads as 0; beyond the axis's range, not a
    // number or too large for a double is no position: the record is left
    // out ("").
    EXPECT_EQ(coordinates(run.kml), c.coordinates.empty() ? Texts{} : Texts{c.coordinates});
  }
}

TEST(Points, PointOfInterestIsMatchedAsTheUserWroteIt) {
  struct Case {
    const char* poi_type;
    Texts coords;
  };
  // The setting is looked for inside the field's raw value, before escaping. Searched in the
  // escaped text, "&" would also match a&lt;b, "amp" would match the lone & and "lt" would match
  // a<b.
  const Case cases[] = {{"<", {"2,2"}}, {"amp", {"3,3"}}, {"&", {"1,1"}}, {"lt", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poi_type);
    Conversion run("LAT,LON,RCR\r\n1,1,&\r\n2,2,a<b\r\n3,3,ample\r\n", OutputType::both,
                   [&](Settings& s, Selections&) { s.poi_type = c.poi_type; });
    EXPECT_EQ(coordinates(points_part(run.kml)), c.coords);
  }
}

TEST(Points, Descriptions) {
  struct Case {
    const char* name;
    std::vector<bool> fields;
    const char* description;
  };
  // The break follows every chosen field except the last column, rather than standing between
  // chosen fields, so "first only" ends in <br/> and "last only" has none. Values are trimmed
  // here, "  x y " to "x y", whereas a placemark's name keeps its spaces. With no field chosen the
  // description element is still there, but empty.
  const Case cases[] = {
      {"all fields", {true, true, true}, "LAT = 1<br/>LON = 2<br/>What&amp;&lt;&gt; = x y"},
      {"first only", {true, false, false}, "LAT = 1<br/>"},
      {"last only", {false, false, true}, "What&amp;&lt;&gt; = x y"},
      {"none", {false, false, false}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion run("LAT,LON,What&<>\r\n1,2,  x y \r\n", OutputType::points,
                   [&](Settings&, Selections& s) { s.FIELDS = c.fields; });
    EXPECT_EQ(tags(run.kml, "description"), Texts{c.description});
  }
}

TEST(Points, Icons) {
  struct Case {
    const char* name;
    std::function<void(Settings&, Selections&)> adjust;
    Texts hrefs;  // one per record, "" for no style block
  };
  // ICON_COL_browse outranks the column index: with it set, the picked icon goes on every record,
  // even when ICON_COL is -1 and even where the record's own icon field is empty. With it set and
  // nothing picked, no record gets a style, although the first one names red.png. An empty folder
  // drops its slash as well.
  const Case cases[] = {
      {"icon field", {}, {"paddle/red.png", ""}},
      {"icon folder and address",
       [](Settings& s, Selections&) { s.ico_url = "http://x/?a&b/", s.ico_folder = "p<q"; },
       {"http://x/?a&amp;b/p&lt;q/red.png", ""}},
      {"no icon folder", [](Settings& s, Selections&) { s.ico_folder = ""; }, {"red.png", ""}},
      {"picked icon",
       [](Settings&, Selections& sel) {
         sel.global_paddle = "ylw&stars.png";
         sel.ICON_COL = 3, sel.ICON_COL_browse = true;
       },
       {"paddle/ylw&amp;stars.png", "paddle/ylw&amp;stars.png"}},
      {"picked icon, whatever the icon list's index",
       [](Settings&, Selections& sel) {
         sel.global_paddle = "pin.png";
         sel.ICON_COL = -1, sel.ICON_COL_browse = true;
       },
       {"paddle/pin.png", "paddle/pin.png"}},
      {"picked icon, none picked",
       [](Settings&, Selections& sel) { sel.ICON_COL = 3, sel.ICON_COL_browse = true; },
       {"", ""}},
      {"no icon selected", [](Settings&, Selections& sel) { sel.ICON_COL = -1; }, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion run("LAT,LON,ICON\r\n1,2,red.png\r\n3,4,\r\n", OutputType::points, c.adjust);
    Texts hrefs;
    // The first pass, at 0, only finds the first placemark. Each later pass cuts from one
    // placemark to the next, or to the end for the last; at + 1 keeps the search from finding the
    // same one again.
    for (std::size_t at = 0, next; at != std::string::npos; at = next) {
      next = run.kml.find("  <Placemark>", at + 1);
      if (at == 0) continue;
      std::string block = run.kml.substr(at, next == std::string::npos ? std::string::npos : next - at);
      Texts h = tags(block, "href");
      // A record without a style block still adds an entry, so the list stays in step with the
      // records.
      hrefs.push_back(h.empty() ? "" : h[0]);
    }
    EXPECT_EQ(hrefs, c.hrefs);
  }
}

TEST(Path, StyleAndTuples) {
  struct Case {
    const char* name;
    std::string csv;
    std::function<void(Settings&, Selections&)> adjust;
    std::string expected;
  };
  // A path tuple has three values even without an elevation, the third then being 0, where a point
  // has only two. In the last case the HDOP of 11 drops the second record and the empty one lets
  // the third through. The width is written as given, even -3.
  const Case cases[] = {
      {"no elevation", "LAT,LON\r\n1,2\r\n", {}, path_open() + "2,1,0\r\n" + path_close},
      {"elevation absolute whatever tessellate says", "LAT,LON,HEIGHT\r\n1,2,100ft\r\n",
       [](Settings&, Selections& s) { s.opt_tess = true; }, path_open(true, true) + "2,1,30\r\n" + path_close},
      {"no elevation selected", "LAT,LON,HEIGHT\r\n1,2,7\r\n", [](Settings&, Selections& s) { s.ELEV_COL = -1; },
       path_open() + "2,1,0\r\n" + path_close},
      {"elevation chosen by the user", "LAT,LON,ALT\r\n1,2,7 m\r\n", [](Settings&, Selections& s) { s.ELEV_COL = 2; },
       path_open(false, true) + "2,1,7\r\n" + path_close},
      {"colour and width", "LAT,LON\r\n1,2\r\n",
       [](Settings&, Selections& s) {
         s.line_color = "7F00<&";
         s.line_width = -3;
       },
       path_open(false, false, "7F00&lt;&amp;", -3) + "2,1,0\r\n" + path_close},
      {"HDOP filter and directions",
       "LAT,N/S,LON,E/W,HDOP\r\n1,S,2,W,3\r\n5,N,6,E,11\r\n7,N,8,E,\r\n",
       {},
       path_open() + "-2,-1,0\r\n8,7,0\r\n" + path_close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion run(c.csv, OutputType::line, c.adjust);
    EXPECT_EQ(run.kml, head + c.expected + tail);
  }
}

TEST(Run, ElevationListDecidesPointAltitudes) {
  // Column 2 is ALT, so its 5 must win over the 9 under HEIGHT. With -1 the HEIGHT column is
  // ignored too, and the point stands on the ground.
  Conversion chosen("LAT,LON,ALT,HEIGHT\r\n1,2,5,9\r\n", OutputType::points,
                    [](Settings&, Selections& s) { s.ELEV_COL = 2; });
  EXPECT_EQ(coordinates(chosen.kml), Texts{"2,1,5"});
  Conversion none("LAT,LON,ALT,HEIGHT\r\n1,2,5,9\r\n", OutputType::points,
                  [](Settings&, Selections& s) { s.ELEV_COL = -1; });
  EXPECT_EQ(coordinates(none.kml), Texts{"2,1"});
  EXPECT_NE(none.kml.find("clampToGround"), std::string::npos);
}

TEST(Run, ACommaDecimalLocaleChangesNothing) {
  // Both the C locale (where one is installed) and the C++ global locale
  // use a decimal comma for this run.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: a number printed through this locale would read 1.234.567,891, so
    // any output that used it would differ from the expected 1234567.891.
    std::string do_grouping() const override { return "\3"; }
  };
  // The locale owns the new facet and deletes it with its last copy. A locale built this way has
  // no name, so the C locale is not reliably changed by it and is set separately below.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
  // setlocale returns null for a locale that is not installed, and the loop tries the next. "C"
  // always exists and ends the list; the test then covers the C++ locale only.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C"})
    if (std::setlocale(LC_ALL, name)) break;
  Conversion c("LAT,N/S,LON,HEIGHT\r\n1.50,S,2.25,100ft\r\n1,N,2,1234567.891\r\n", OutputType::points);
  // Both locales are put back before the check, so that neither its failure message nor the tests
  // that follow run under the decimal comma.
  std::setlocale(LC_ALL, "C");
  std::locale::global(previous);
  EXPECT_EQ(coordinates(c.kml), (Texts{"2.25,-1.5,30", "2,1,1234567.891"}));
}
