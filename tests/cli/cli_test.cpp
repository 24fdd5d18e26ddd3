// gridpin-convert as a script sees it: exit status, stdout, stderr, files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gridpin/version.h"
#include "process.h"

using namespace gridpin::test;

namespace {

const std::string csv = "LAT,LON,NAME\r\n1,2,a\r\n3,4\r\n5,6,c\r\n";

Ran convert(const TempDir& dir, std::vector<std::string> args) {
  return run_program(converter(GRIDPIN_CONVERT), args, dir.path);
}

// The lines of `text`, without their line ends.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

TEST(Cli, ConvertsAndReports) {
  TempDir dir;
  spit(dir.path / "Log.csv", csv);
  Ran r = convert(dir, {"Log.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n");
  EXPECT_EQ(r.err, "gridpin-convert: Log.csv: Item count problem on line #3\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Log.csv", "log.kml"}));
}

// Help is given whatever else the command line holds, a value that its
// option would refuse included.
TEST(Cli, HelpListsEveryOption) {
  const std::vector<std::string> commands[] = {{"--help"}, {"--line-width", "1.5", "--help"}, {"-o", "", "-h"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    TempDir dir;
    Ran r = convert(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* option :
         {"--type",      "--lat",        "--lon",           "--elev",         "--name",       "--icon",
          "--icon-file", "--fields",     "--follow-ground", "--line-color",   "--line-width", "--settings",
          "--output",    "--version",    "--form",          "--kmz",          "--time",       "--time-zone",
          "--separator", "--output-dir", "--quiet",         "--show-settings"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

// The help fits a terminal of 80 columns and ends with three examples,
// each a command with a line that says what it does.
TEST(Cli, HelpFitsEightyColumnsAndEndsWithExamples) {
  TempDir dir;
  const std::vector<std::string> help = lines(convert(dir, {"--help"}).out);
  for (const std::string& line : help) {
    std::size_t columns = 0;
    for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
  }
  ASSERT_GE(help.size(), 7u);
  EXPECT_EQ(help[help.size() - 7], "Examples:");
  for (std::size_t i = help.size() - 6; i < help.size(); i += 2) {
    EXPECT_EQ(help[i].rfind("  ", 0), 0u) << help[i];
    EXPECT_NE(help[i].find("gridpin-convert "), std::string::npos) << help[i];
    EXPECT_EQ(help[i + 1].rfind("      ", 0), 0u) << help[i + 1];
  }
}

// The options that stand for a setting show the default that the settings
// file in force gives them.
TEST(Cli, HelpShowsTheDefaultsTheSettingsSet) {
  struct Case {
    const char* name;
    std::string settings;  // "" for no --settings
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"the sample's defaults",
       "",
       {"(default: LINE_COLOR=FF0000FF)", "(default: LINE_WIDTH=1)", "(default: KML_FORM=2.0)", "(default: KMZ=0)",
        "(default: TIME_FIELDS empty)", "(default: TIME_ZONE=Z)", "(default: CSV_SEPARATOR=auto)"}},
      {"a settings file's",
       "line_color=7f00ff00\r\nLINE_WIDTH = 4\r\nKML_FORM=2.2\r\nKMZ=1\r\nTIME_FIELDS=none\r\n"
       "TIME_ZONE=+0200\r\nCSV_SEPARATOR=tab\r\n",
       {"(default: LINE_COLOR=7F00FF00)", "(default: LINE_WIDTH=4)", "(default: KML_FORM=2.2)", "(default: KMZ=1)",
        "(default: TIME_FIELDS=none)", "(default: TIME_ZONE=+02:00)", "(default: CSV_SEPARATOR=tab)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args{"--help"};
    if (!c.settings.empty()) {
      spit(dir.path / "mine.ini", c.settings);
      args = {"--settings", "mine.ini", "--help"};
    }
    Ran r = convert(dir, args);
    EXPECT_EQ(r.status, 0);
    // Lines are broken at spaces: joined again, each default is whole.
    std::string joined;
    for (const std::string& line : lines(r.out))
      if (line.find_first_not_of(' ') != std::string::npos) joined += line.substr(line.find_first_not_of(' ')) + " ";
    for (const std::string& shown : c.shown) EXPECT_NE(joined.find(shown), std::string::npos) << shown;
  }
}

TEST(Cli, VersionNeedsNoFile) {
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    Ran r = convert(dir, {option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "gridpin-convert " GRIDPIN_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, UsageErrorsExitWith2AndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // part of stderr
  };
  const Case cases[] = {
      {"unknown option", {"--colour", "x", "in.csv"}, "--colour"},
      {"unknown option and no file", {"--bogus"}, "unknown option --bogus; gridpin-convert --help lists the options"},
      {"unknown options", {"--bogus", "-z", "in.csv"}, "unknown options --bogus, -z"},
      {"no file", {}, "no CSV_FILE to convert: name one or more CSV files, or - for standard input"},
      {"an option without its value", {"in.csv", "--type"}, "--type needs a value"},
      {"bad type", {"--type", "dots", "in.csv"}, "--type takes points, line or both; got \"dots\""},
      {"bad form", {"--form", "3", "in.csv"}, "--form takes 2.0 or 2.2; got \"3\""},
      {"bad colour", {"--line-color", "ff00zz00", "in.csv"}, "--line-color takes 8 hex digits"},
      {"short colour", {"--line-color", "ff0000", "in.csv"}, "--line-color takes 8 hex digits"},
      {"unknown field",
       {"--lat", "Latitude", "in.csv"},
       "in.csv has no field named \"Latitude\" for --lat; its fields are: \"LAT\", \"LON\", \"NAME\""},
      {"unknown description field", {"--fields", "LAT,TIME", "in.csv"}, "no field named \"TIME\" for --fields"},
      {"output with two files", {"-o", "x.kml", "in.csv", "in.csv"}, "one CSV_FILE"},
      {"missing settings file", {"--settings", "nope.ini", "in.csv"}, "Cannot open nope.ini for reading"},
      {"empty output name", {"-o", "", "in.csv"}, "-o/--output needs a file name (or - for standard output)"},
      {"empty settings name", {"--settings", "", "in.csv"}, "--settings needs a file name"},
      {"width with a fraction", {"--line-width", "1.5", "in.csv"}, "got \"1.5\", which is not a whole number"},
      {"width in hex", {"--line-width", "0x10", "in.csv"}, "got \"0x10\", which is not a whole number"},
      {"empty width", {"--line-width", "", "in.csv"}, "got \"\", which is not a whole number"},
      {"width past 16 bits", {"--line-width", "40000", "in.csv"}, "from -32768 to 32767"},
      {"bad separator",
       {"--separator", ":", "in.csv"},
       "--separator takes , (comma), ; (semicolon), tab, | (bar) or auto (chosen from the header line); got \":\""},
      {"output and output folder", {"-o", "x.kml", "--output-dir", ".", "in.csv"}, "cannot be given together"},
      {"output folder missing", {"--output-dir", "out", "in.csv"}, "--output-dir takes a folder that exists"},
      {"output folder a file", {"--output-dir", "in.csv", "in.csv"}, "\"in.csv\" is none"},
      {"a gap without its unit",
       {"--split-gap", "30", "in.csv"},
       "--split-gap takes a length of time with its unit, such as 30m, 2h or 1h30m; got \"30\""},
      {"a split other than by day", {"--split", "week", "in.csv"}, "--split"},
      {"a distance that is none", {"--split-distance", "far", "in.csv"}, "--split-distance takes a distance"},
      {"an unknown colouring", {"--colour-by", "height", "in.csv"}, "--colour-by"},
      {"a tolerance below nothing", {"--simplify", "-5", "in.csv"}, "--simplify takes a distance in metres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "in.csv", csv);
    Ran r = convert(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.csv"});
    // Every line says which program speaks.
    for (const std::string& line : lines(r.err)) EXPECT_EQ(line.rfind("gridpin-convert: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A KMZ archive, asked by option or by the settings: a build that makes
// them writes one; a build that makes none says so before it reads any
// file (a missing one is not even noticed), as a usage error.
TEST(Cli, AnArchiveIsAUsageErrorWhereTheBuildMakesNone) {
  TempDir dir;
  spit(dir.path / "in.csv", csv);
  spit(dir.path / "kmz.ini", "KMZ=1\r\n");
  Ran r = convert(dir, {"--kmz", "in.csv"});
  const bool archives = r.status == 0;
  if (archives) {
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.csv", "in.kmz", "kmz.ini"}));
    std::filesystem::remove(dir.path / "in.kmz");
  }
  struct Case {
    std::vector<std::string> args;
    const char* says;  // where the build makes no archives
  };
  const Case cases[] = {
      {{"--kmz", "in.csv"}, "gridpin-convert: --kmz: this build of gridpin cannot make KMZ archives"},
      {{"--kmz", "missing.csv", "in.csv"}, "gridpin-convert: --kmz: this build of gridpin cannot make KMZ archives"},
      {{"--settings", "kmz.ini", "missing.csv"},
       "gridpin-convert: KMZ=1 in kmz.ini: this build of gridpin cannot make KMZ archives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    r = convert(dir, c.args);
    if (archives) {
      const bool missing = std::find(c.args.begin(), c.args.end(), "missing.csv") != c.args.end();
      EXPECT_EQ(r.status, missing ? 1 : 0) << r.err;
      if (missing) {
        EXPECT_NE(r.err.find("Cannot open missing.csv for reading"), std::string::npos) << r.err;
      }
      std::filesystem::remove(dir.path / "in.kmz");
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(c.says) + "; write a .kml file instead\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.csv", "kmz.ini"}));
  }
}

// --facts prints each trip's facts before the count, where the count goes:
// standard error once standard output carries the document.
TEST(Cli, FactsGoWhereTheCountGoes) {
  const std::string log =
      "DATE,TIME,LAT,LON,ALT\r\n2024-05-01,10:00:00,51.3,12.4,100\r\n2024-05-01,10:00:10,51.3001,12.4,104\r\n"
      "2024-05-01,12:00:00,51.4,12.5,90\r\n";
  const std::string first =
      "2024-05-01 10:00\n  Distance: 0.01 km\n  Duration: 0:00:10\n  Moving time: 0:00:10\n"
      "  Average speed: 4.0 km/h\n  Top speed: 4.0 km/h\n  Lowest elevation: 100 m\n  Highest elevation: 104 m\n"
      "  Climb: 4 m\n  Descent: 0 m\n  Points: 2\n";
  const std::string second =
      "2024-05-01 12:00\n  Distance: 0.00 km\n  Duration: 0:00:00\n  Moving time: 0:00:00\n"
      "  Lowest elevation: 90 m\n  Highest elevation: 90 m\n  Climb: 0 m\n  Descent: 0 m\n  Points: 1\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;  // "" for out: the document, not checked here
  };
  const Case cases[] = {
      {"two trips",
       {"--type", "line", "--split-gap", "1h", "--facts", "in.csv"},
       first + second + "3 records read: a path of 3 points written\n",
       ""},
      {"one trip", {"--type", "line", "--facts", "in.csv"}, "", ""},
      {"to standard output",
       {"--type", "line", "--split-gap", "1h", "--facts", "-o", "-", "in.csv"},
       "",
       first + second + "3 records read: a path of 3 points written\n"},
      {"no path, no trips", {"--facts", "in.csv"}, "3 records read: 3 placemarks written\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "in.csv", log);
    Ran r = convert(dir, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (std::string(c.name) == "one trip") {
      EXPECT_EQ(r.out.rfind("2024-05-01 10:00\xE2\x80\x93"
                            "12:00\n",
                            0),
                0u)
          << r.out;
      EXPECT_NE(r.out.find("  Points: 3\n3 records read: a path of 3 points written\n"), std::string::npos) << r.out;
      continue;
    }
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_EQ(r.out.rfind("<kml", 0), 0u) << "the document alone";
    }
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Cli, SeparatorsAndWhatIsNoNumber) {
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"; chosen from the header", "lat;lon\r\n52,5;4,25\r\n", {}, 0, "1 record read: 1 placemark written\n", ""},
      {"--separator forces it",
       "lat;lon\r\n52,5;4,25\r\n",
       {"--separator", ","},
       1,
       "",
       "gridpin-convert: in.csv: no latitude or longitude field was recognised; name them with --lat and --lon. Its "
       "fields are: \"lat;lon\"\n"},
      {"--separator tab over ;",
       "lat\tlon\tx;y\r\n1\t2\t3;4\r\n",
       {"--separator", "tab"},
       0,
       "1 record read: 1 placemark written\n",
       ""},
      {"auto after a setting",
       "lat|lon\r\n1|2\r\n",
       {"--settings", "semi.ini", "--separator", "auto"},
       0,
       "1 record read: 1 placemark written\n",
       ""},
      {"no position: each line named once, the record left out",
       "lat,lon\r\n1,2\r\nx,2\r\n1,\r\n3,4\r\n",
       {"--type", "both"},
       0,
       "4 records read: 2 placemarks and a path of 2 points written; left out: 2 without a position\n",
       "gridpin-convert: in.csv: No position on line #3: the latitude \"x\" cannot be read; the record was left out\n"
       "gridpin-convert: in.csv: No position on line #4: the longitude \"\" cannot be read; the record was left out\n"},
      {"candidates named",
       "Pos A,Pos B\r\n52.1N,4.3E\r\n",
       {},
       1,
       "",
       "gridpin-convert: in.csv: no latitude or longitude field was recognised; name them with --lat and --lon. Its "
       "fields are: \"Pos A\", \"Pos B\" Latitude and longitude were not both recognised; these fields look like "
       "coordinates: \"Pos A\", \"Pos B\".\n"},
      {"no header line, the fields picked by their values",
       "52.1,4.3\r\n52.2,4.4\r\n",
       {},
       0,
       "2 records read: 2 placemarks written\n",
       "gridpin-convert: in.csv has no header line: its fields are called Field 1 to Field 2; the latitude is Field "
       "1 and the longitude Field 2, picked by their values.\n"},
      {"no header line, nothing to pick",
       "52,4\r\n53,5\r\n",
       {},
       1,
       "",
       "gridpin-convert: in.csv: no latitude or longitude field was recognised; name them with --lat and --lon. Its "
       "fields are: \"52\", \"4\" The file seems to have no header line: its first line looks like data, not "
       "like field names. Add a first line that names the fields, such as lat and lon.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "in.csv", c.csv);
    spit(dir.path / "semi.ini", "CSV_SEPARATOR=;\r\n");
    std::vector<std::string> args = c.args;
    args.push_back("in.csv");
    Ran r = convert(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A map grid's coordinates with their system named: through PROJ, where the
// build has it; a system PROJ does not know is a usage error.
TEST(Cli, CoordinateReferenceSystems) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  const bool windows = converter_is_windows();
  const Case cases[] = {
      {{"--crs", "EPSG:32633"},
       windows ? 2 : 0,
       windows ? "" : "1 record read: 1 placemark written\n",
       windows ? "gridpin-convert: --crs: this build of gridpin cannot convert projected coordinates (it has no PROJ); "
                 "convert the file on Linux, or export it with latitudes and longitudes\n"
               : ""},
      {{"--crs", "EPSG:99999"},
       2,
       "",
       windows ? "gridpin-convert: --crs: this build of gridpin cannot convert projected coordinates (it has no PROJ); "
                 "convert the file on Linux, or export it with latitudes and longitudes\n"
               : "gridpin-convert: --crs: PROJ knows no coordinate reference system EPSG:99999 (give one as "
                 "EPSG:NNNNN)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempDir dir;
    spit(dir.path / "grid.csv", "id,x,y\r\n1,316820,5687015\r\n");
    std::vector<std::string> args = c.args;
    args.push_back("grid.csv");
    Ran r = convert(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A conversion that fails (exit status 1, the message on stderr, the old
// output kept) is a case in tests/reliability/failure_paths_test.cpp, run
// there through this program and through the engine alike.

TEST(Cli, OtherFilesStillConvertAfterAFailure) {
  TempDir dir;
  spit(dir.path / "a.csv", csv);
  spit(dir.path / "c.csv", csv);
  Ran r = convert(dir, {"a.csv", "b.csv", "c.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "a.csv: 3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n"
            "c.csv: 3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n");
  EXPECT_NE(r.err.find("Cannot open b.csv for reading"), std::string::npos);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.csv", "a.kml", "c.csv", "c.kml"}));
}

// An output kept private stays private when it is made again; a new one
// gets the permissions of any new file.
TEST(Cli, ReplacesAnEarlierOutputKeepingItsPermissions) {
  if (converter_is_windows()) GTEST_SKIP() << "POSIX permissions";
  TempDir dir;
  spit(dir.path / "in.csv", csv);
  spit(dir.path / "in.kml", "old");
  ::chmod((dir.path / "in.kml").c_str(), 0600);
  EXPECT_EQ(convert(dir, {"in.csv"}).status, 0);
  EXPECT_EQ(slurp(dir.path / "in.kml").substr(0, 4), "<kml");
  struct stat st {};
  ::stat((dir.path / "in.kml").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(convert(dir, {"-o", "new.kml", "in.csv"}).status, 0);
  ::stat((dir.path / "new.kml").c_str(), &st);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A line far larger than the memory the program may take: that file fails
// with a message (exit 1) and leaves nothing, rather than aborting. The
// sanitizers reserve more address space than the cap allows, so their
// builds skip it.
TEST(Cli, RunningOutOfMemoryFailsTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
  if (converter_is_windows()) GTEST_SKIP() << "ulimit -v caps wine, not the program";
  TempDir dir;
  spit(dir.path / "huge.csv", "LAT,LON,NAME\r\n1,2,a\r\n3,4," + std::string(40 << 20, 'x') + "\r\n5,6,c\r\n");
  for (const char* type : {"points", "both"}) {
    SCOPED_TRACE(type);
    Ran r = run_program(
        "/bin/sh", {"-c", std::string("ulimit -v 100000; exec '" GRIDPIN_CONVERT "' --type ") + type + " huge.csv"},
        dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "gridpin-convert: Not enough memory to convert huge.csv (a line of it may be far too long)\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"huge.csv"});
  }
}

// One command must not lose what it wrote: two inputs whose outputs are one
// file, and an input whose name has no ".csv" beside a file of that name.
TEST(Cli, NeverWritesOverWhatItOrTheUserHas) {
  TempDir dir;
  spit(dir.path / "Track.csv", csv);
  spit(dir.path / "track.csv", csv);
  spit(dir.path / "Notes.TXT", csv);
  spit(dir.path / "notes.txt", "the user's notes\n");
  Ran r = convert(dir, {"Track.csv", "track.csv", "Notes.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Track.csv: 3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n"
            "Notes.TXT: 3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n");
  EXPECT_NE(r.err.find("gridpin-convert: Cannot convert track.csv: its KML file track.kml was written for Track.csv "
                       "earlier in this command"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(dir.path / "notes.txt"), "the user's notes\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Notes.TXT", "Track.csv", "notes.txt", "notes.txt.kml", "track.csv",
                                                   "track.kml"}));
}

// One command never writes over another of its inputs: an output that is
// one of the files named (the same file, by any name) is refused before
// anything is written for it, in either order, and the others convert.
TEST(Cli, NeverWritesOverAnotherOfItsInputs) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
    std::vector<std::string> left;  // the folder afterwards
  };
  const std::string notes =
      "gridpin-convert: Cannot convert Notes: its KML file notes.kml is notes.kml, another file "
      "of this command, and would replace it";
  const Case cases[] = {
      {"the other one later", {"Notes", "notes.kml"}, notes, {"Notes", "linked.csv", "notes.kml", "notes.kml.kml"}},
      {"the other one first", {"notes.kml", "Notes"}, notes, {"Notes", "linked.csv", "notes.kml", "notes.kml.kml"}},
      {"by another name",
       {"Notes", "linked.csv"},
       "gridpin-convert: Cannot convert Notes: its KML file notes.kml is linked.csv, another file of this command",
       {"Notes", "linked.csv", "linked.kml", "notes.kml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "Notes", csv);
    spit(dir.path / "notes.kml", csv);
    if (c.args.back() == "linked.csv") {
      std::filesystem::remove(dir.path / "notes.kml");
      spit(dir.path / "linked.csv", csv);
      std::filesystem::create_hard_link(dir.path / "linked.csv", dir.path / "notes.kml");
    } else {
      spit(dir.path / "linked.csv", csv);
    }
    Ran r = convert(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), c.left);
    EXPECT_EQ(slurp(dir.path / "notes.kml"), csv);
  }
}

// What the count is written to must take it: a full or closed standard
// output is a failure, as any write is.
TEST(Cli, ACountThatCannotBeWrittenIsAFailure) {
  if (converter_is_windows()) GTEST_SKIP() << "/dev/full and a closed descriptor are POSIX's";
  TempDir dir;
  spit(dir.path / "in.csv", csv);
  for (const char* redirect : {"> /dev/full", ">&-"}) {
    SCOPED_TRACE(redirect);
    Ran r = run_program("/bin/sh", {"-c", std::string("'" GRIDPIN_CONVERT "' in.csv ") + redirect}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gridpin-convert: Cannot write the count for in.csv to standard output"), std::string::npos)
        << r.err;
  }
  // The document itself, to a standard output that is closed (or closed
  // with standard input): no file opened meanwhile takes its place.
  for (const char* redirect : {">&-", ">&- <&-"}) {
    SCOPED_TRACE(redirect);
    TempDir fresh;
    spit(fresh.path / "in.csv", csv);
    Ran r = run_program("/bin/sh", {"-c", std::string("'" GRIDPIN_CONVERT "' --type both -o - in.csv ") + redirect},
                        fresh.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gridpin-convert: Cannot write standard output: Bad file descriptor"), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(fresh.path / "in.csv"), csv);
    EXPECT_EQ(fresh.names(), std::vector<std::string>{"in.csv"});
  }
}

// A full standard output fails each count with its own reason, the later
// ones too; one whose reader went away ends the command at once, quietly,
// as a closed pipe ends other tools (a shell's status 141), with no later
// file tried.
TEST(Cli, StandardOutputThatFailsOrGoesAway) {
  if (converter_is_windows()) GTEST_SKIP() << "/dev/full and SIGPIPE are POSIX's";
  struct Case {
    const char* name;
    std::string command;
    std::string err;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"full",
       "$G a.csv b.csv > /dev/full; echo \"exit $?\" >&2",
       "gridpin-convert: Cannot write the count for a.csv to standard output: No space left on device\n"
       "gridpin-convert: Cannot write the count for b.csv to standard output: No space left on device\nexit 1\n",
       {"a.csv", "a.kml", "b.csv", "b.kml"}},
      {"reader gone before the first count",
       "{ sleep 0.5; $G a.csv b.csv; echo \"exit $?\" >&2; } | true",
       "exit 141\n",
       {"a.csv", "a.kml", "b.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "a.csv", "LAT,LON\r\n1,2\r\n");
    spit(dir.path / "b.csv", "LAT,LON\r\n1,2\r\n");
    Ran r = run_program("/bin/sh", {"-c", "G='" GRIDPIN_CONVERT "'; " + c.command}, dir.path);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.names(), c.names);
  }
}

// -q: only what went wrong is said.
TEST(Cli, QuietSaysOnlyWhatWentWrong) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // its start
    const char* err;
  };
  const Case cases[] = {
      {"a faulty line and the count", {"-q", "in.csv"}, 0, "", ""},
      {"settings warnings", {"--quiet", "--settings", "bad.ini", "in.csv"}, 0, "", ""},
      {"a document on standard output", {"-q", "-o", "-", "in.csv"}, 0, "<kml", ""},
      {"a failure",
       {"-q", "missing.csv"},
       1,
       "",
       "gridpin-convert: Cannot open missing.csv for reading: No such file or directory\n"},
      {"a usage error",
       {"-q", "--type", "x", "in.csv"},
       2,
       "",
       "gridpin-convert: --type takes points, line or both; got \"x\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "in.csv", csv);
    spit(dir.path / "bad.ini", "KML_FROM=2.2\r\n");
    Ran r = convert(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, std::strlen(c.out)), c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// --output-dir: every output in the folder, under the name it has beside
// its input; two inputs of one output name are refused as beside them.
TEST(Cli, OutputDirHoldsEveryOutput) {
  TempDir dir;
  for (const char* folder : {"a", "b", "c", "out"}) std::filesystem::create_directory(dir.path / folder);
  spit(dir.path / "a/Track.csv", csv);
  spit(dir.path / "b/Other.CSV", csv);
  spit(dir.path / "c/track.csv", csv);
  Ran r = convert(dir, {"--output-dir", "out", "a/Track.csv", "b/Other.CSV", "c/track.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "a/Track.csv: 3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n"
            "b/Other.CSV: 3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n");
  EXPECT_NE(r.err.find("gridpin-convert: Cannot convert c/track.csv: its KML file out" +
                       std::string(converter_is_windows() ? "\\" : "/") +
                       "track.kml was written for a/Track.csv earlier in this command"),
            std::string::npos)
      << r.err;
  // Nothing beside the inputs.
  for (const auto& [folder, input] :
       {std::pair{"a", "Track.csv"}, std::pair{"b", "Other.CSV"}, std::pair{"c", "track.csv"}}) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path / folder))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{input});
  }
  EXPECT_EQ(slurp(dir.path / "out/track.kml").substr(0, 4), "<kml");
  EXPECT_EQ(slurp(dir.path / "out/other.kml").substr(0, 4), "<kml");
}

// A file whose name starts with "-" is taken for an option; the message
// says how to name it.
TEST(Cli, AFileNamedLikeAnOptionGetsAHint) {
  TempDir dir;
  spit(dir.path / "-log.csv", csv);
  Ran r = convert(dir, {"-log.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("put -- before the file names: gridpin-convert -- -log.csv"), std::string::npos) << r.err;
  r = convert(dir, {"--", "-log.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"-log.csv", "-log.kml"}));
}

// What only Windows has, through the Windows build's own console edge: a
// name outside the ANSI code page arrives whole from the command line and
// prints whole, NUL is a device in every folder, a folder is no input.
TEST(Cli, WindowsNamesDevicesAndFolders) {
  if (!converter_is_windows()) GTEST_SKIP() << "the Windows build's cases";
  TempDir dir;
  spit(dir.path / "Трек東.csv", csv);
  Ran r = convert(dir, {"Трек東.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 records read: 2 placemarks written; left out: 1 with the wrong number of fields\n");
  r = convert(dir, {"Трек東.csv", "Трек東.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot convert Трек東.csv: its KML file Трек東.kml was written for Трек東.csv"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Трек東.csv", "Трек東.kml"}));

  r = convert(dir, {"-o", "NUL", "Трек東.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gridpin-convert: Cannot open NUL for writing: it is not a regular file (a device, a pipe or an "
            "open stream); to write to standard output, use -o -\n");
  std::filesystem::create_directory(dir.path / "logs.csv");
  r = convert(dir, {"logs.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gridpin-convert: Cannot open logs.csv for reading: it is a folder, not a file\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"logs.csv", "Трек東.csv", "Трек東.kml"}));
}

// A command line typed in cmd.exe: the program expands its own wildcards,
// whatever the letter case (a pattern that names
// nothing stays as typed, and fails as a missing file), and "/?" is the
// help.
TEST(Cli, WindowsWildcardsAndHelp) {
  if (!converter_is_windows()) GTEST_SKIP() << "the Windows build's cases";
  TempDir dir;
  for (const char* name : {"Day1.CSV", "day2.csv", "Трек東.csv", "notes.txt"}) spit(dir.path / name, csv);
  Ran r = convert(dir, {"*.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Day1.CSV", "day1.kml", "day2.csv", "day2.kml", "notes.txt",
                                                   "Трек東.csv", "Трек東.kml"}));
  r = convert(dir, {"--type", "line", "-o", "day.kml", "day?.csv"});
  EXPECT_EQ(r.status, 2) << "two inputs with one -o";
  r = convert(dir, {"*.gpx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open *.gpx for reading"), std::string::npos) << r.err;

  const Ran help = convert(dir, {"--help"});
  r = convert(dir, {"/?"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, help.out);
  EXPECT_NE(r.out.find("--type"), std::string::npos);
}

// Standard input and output through the Windows console edge: the bytes of
// the Linux build, in binary, and a reader that goes away is a failure.
TEST(Cli, WindowsStandardStreams) {
  if (!converter_is_windows()) GTEST_SKIP() << "the Windows build's cases";
  TempDir dir;
  std::string log = "LAT,LON,NAME\r\n";
  for (int i = 0; i < 20000; ++i) log += "52." + std::to_string(i) + ",4.3,p" + std::to_string(i) + "\r\n";
  spit(dir.path / "log.csv", log);
  for (const char* type : {"points", "both"}) {
    SCOPED_TRACE(type);
    const std::string args = std::string(" --type ") + type + " - < log.csv > ";
    Ran linux_run = run_program("/bin/sh", {"-c", "'" GRIDPIN_CONVERT "'" + args + "linux.kml"}, dir.path);
    Ran windows_run =
        run_program("/bin/sh", {"-c", "'" + converter(GRIDPIN_CONVERT) + "'" + args + "windows.kml"}, dir.path);
    EXPECT_EQ(windows_run.status, 0) << windows_run.err;
    EXPECT_EQ(windows_run.err, linux_run.err);
    EXPECT_TRUE(slurp(dir.path / "windows.kml") == slurp(dir.path / "linux.kml"));
  }
  Ran r = run_program("/bin/sh", {"-c", "'" + converter(GRIDPIN_CONVERT) + "' log.csv -o - | head -c 100 > /dev/null"},
                      dir.path);
  EXPECT_NE(r.err.find("gridpin-convert: Cannot write standard output: Broken pipe"), std::string::npos) << r.err;
}

// Ctrl+C in the middle of a run (wine turns SIGINT into the console's
// control event): the named temporary file beside the output is removed and
// the earlier output stays.
TEST(Cli, WindowsCtrlCLeavesTheEarlierOutput) {
  if (!converter_is_windows()) GTEST_SKIP() << "the Windows build's cases";
  TempDir dir;
  {
    std::ofstream big(dir.path / "big.csv", std::ios::binary);
    big << "LAT,LON,NAME\r\n";
    for (int i = 0; i < 4000000; ++i) big << "52." << i << ",4.3,p" << i << "\r\n";
  }
  spit(dir.path / "big.kml", "old");
  // Waits for the temporary file, then interrupts; exit 9 when the run
  // ended before it could be seen.
  const std::string script =
      "'" + converter(GRIDPIN_CONVERT) +
      "' big.csv 2>/dev/null & p=$!; "
      "until ls -a | grep -q '^\\.big\\.kml\\.part-'; do kill -0 $p 2>/dev/null || exit 9; sleep 0.02; done; "
      "kill -INT $p; wait $p; exit 0";
  Ran r = run_program("/bin/sh", {"-c", script}, dir.path);
  ASSERT_EQ(r.status, 0) << "the run ended before it could be interrupted";
  EXPECT_EQ(slurp(dir.path / "big.kml"), "old");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.csv", "big.kml"}));
}
