// gridpin-convert's options for the output form: what they refuse, and the
// names and files they give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "gridpin/kmz.h"
#include "process.h"

using namespace gridpin::test;

namespace {

// Runs gridpin-convert in a fresh temporary folder for each row of a table, then checks the exit
// status, the words it printed and the exact names left in the folder. One test covers refusals,
// one the names archives get, and one the runs that must work without a loadable libzip. They
// share this one-record log and a kmz.ini, which a row brings into play by passing --settings.
// What gridpin::kmz_available() returns decides whether archive rows expect an archive, a refusal
// or a skip.
const std::string log_csv = "LAT,LON,DATE,TIME\r\n52.1,4.3,2024/05/01,10:00:00\r\n";

}  // namespace

TEST(CliOutputForm, RefusesWhatItCannotDo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The rows expect 2 for a request that is refused, and 1 for an icon file that cannot be
    // opened.
    int status;
    const char* err_has;
  };
  const Case cases[] = {
      {"an unknown form", {"--form", "3", "Log.csv"}, 2, "--form"},
      {"a zone without a sign", {"--time-zone", "02:00", "Log.csv"}, 2, "--time-zone takes Z or an offset"},
      {"a zone past 14 hours", {"--time-zone", "+15:00", "Log.csv"}, 2, "--time-zone takes Z or an offset"},
      {"a time field the header lacks",
       {"--form", "2.2", "--time", "WHEN", "Log.csv"},
       2,
       "has no field named \"WHEN\" for --time; its fields are: \"LAT\", \"LON\", \"DATE\", \"TIME\""},
      {"the second time field lacking", {"--form", "2.2", "--time", "DATE,HOUR", "Log.csv"}, 2, "\"HOUR\""},
      {"an archive to standard output", {"--kmz", "-o", "-", "Log.csv"}, 2, "--kmz cannot write standard output"},
      {"an archive named .kml",
       {"--kmz", "-o", "given.kml", "Log.csv"},
       2,
       "gridpin-convert: --kmz asks for a KMZ archive, whose name ends in .kmz, not .kml: -o given.kml would hold a "
       "zip that every reader refuses\n"},
      {"an archive asked for by the settings",
       {"--settings", "kmz.ini", "-o", "out/Given.KML", "Log.csv"},
       2,
       "gridpin-convert: KMZ=1 in kmz.ini asks for a KMZ archive, whose name ends in .kmz, not .kml: -o "
       "out/Given.KML would hold a zip that every reader refuses\n"},
      {"a document named .kmz",
       {"-o", "given.KMZ", "Log.csv"},
       2,
       "gridpin-convert: -o given.KMZ names a KMZ archive, but the document is KML: add --kmz, or name it .kml\n"},
      {"a picked icon that is not there",
       {"--kmz", "--icon-file", "missing.png", "Log.csv"},
       gridpin::kmz_available() ? 1 : 2,
       gridpin::kmz_available() ? "Cannot open missing.png for reading" : "cannot make KMZ archives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "Log.csv", log_csv);
    // Written for every row, even those that never name it, so one expected listing serves the
    // whole table.
    spit(dir.path / "kmz.ini", "KMZ=1\r\n");
    Ran r = run_program(GRIDPIN_CONVERT, c.args, dir.path);
    // A build that makes no archives refuses one before anything else.
    const bool archive = std::find(c.args.begin(), c.args.end(), "--kmz") != c.args.end() ||
                         std::find(c.args.begin(), c.args.end(), "kmz.ini") != c.args.end();
    // Without archive support, the row with --kmz and -o given.kml must say "cannot make KMZ
    // archives" instead of its complaint about the name. The given.KMZ row has neither --kmz nor
    // kmz.ini, so it keeps its own text. Only the text is swapped here: a row whose status also
    // depends on the build picks it in the table.
    const char* says = archive && !gridpin::kmz_available() ? "cannot make KMZ archives" : c.err_has;
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    // A refusal must leave no output behind, not even the out folder that one row names.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Log.csv", "kmz.ini"}));
  }
}

TEST(CliOutputForm, NamesTheArchiveKmz) {
  if (!gridpin::kmz_available()) GTEST_SKIP() << "this build makes no KMZ archives";
  struct Case {
    std::vector<std::string> args;
    const char* written;
  };
  // Without -o the name comes from the input in lower case, so Log.csv gives log.kmz. A name given
  // with -o is kept as typed, including its case and an ending such as .zip.
  const Case cases[] = {
      {{"--kmz", "Log.csv"}, "log.kmz"},
      {{"--kmz", "--form", "2.2", "--time", "DATE,TIME", "--time-zone", "-01:30", "Log.csv"}, "log.kmz"},
      {{"--kmz", "-o", "Given.KMZ", "Log.csv"}, "Given.KMZ"},
      {{"--kmz", "-o", "given.zip", "Log.csv"}, "given.zip"},
      {{"--settings", "kmz.ini", "-o", "given.kmz", "Log.csv"}, "given.kmz"},
      {{"--settings", "kmz.ini", "--output-dir", "out", "Log.csv"}, "out/log.kmz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    TempDir dir;
    spit(dir.path / "Log.csv", log_csv);
    spit(dir.path / "kmz.ini", "KMZ=1\r\n");
    std::filesystem::create_directory(dir.path / "out");
    Ran r = run_program(GRIDPIN_CONVERT, c.args, dir.path);
    // Stops the test here, as the checks below need the written archive.
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names{"Log.csv", "kmz.ini", "out"};
    // The listing shows out as a single entry, so out/log.kmz adds no name of its own.
    if (std::string(c.written).find('/') == std::string::npos) names.push_back(c.written);
    // The new name can belong anywhere in the order: Given.KMZ sorts before Log.csv, log.kmz after
    // kmz.ini.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names);
    // These four bytes open a zip's first entry, so the content is checked whatever the file is
    // called.
    EXPECT_EQ(slurp(dir.path / c.written).substr(0, 4), std::string("PK\x03\x04"));
  }
}

#ifndef _WIN32
// libzip is opened only when an archive is asked for: a KML run starts and
// converts without it, and a KMZ run that cannot load it is refused before
// it reads a record, with the package to install. A file named like the
// library but empty, first on the search path, stands for a missing or
// broken one.
TEST(CliOutputForm, OnlyAnArchiveNeedsLibzip) {
  if (converter_is_windows()) GTEST_SKIP() << "the Windows build has libzip linked in";
  if (!gridpin::kmz_available()) GTEST_SKIP() << "this build makes no KMZ archives";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"points KML", {"Log.csv"}, 0, "1 record read", {"Log.csv", "kmz.ini", "lib", "log.kml"}},
      {"both, KML 2.2",
       {"--type", "both", "--form", "2.2", "-o", "given.kml", "Log.csv"},
       0,
       "1 record read",
       {"Log.csv", "given.kml", "kmz.ini", "lib"}},
      {"--kmz",
       {"--kmz", "Log.csv"},
       2,
       "gridpin-convert: --kmz: KMZ archives need libzip, and libzip.so.",
       {"Log.csv", "kmz.ini", "lib"}},
      {"KMZ=1 in the settings",
       {"--settings", "kmz.ini", "Log.csv"},
       2,
       "cannot be loaded (install Debian's libzip",
       {"Log.csv", "kmz.ini", "lib"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "Log.csv", log_csv);
    spit(dir.path / "kmz.ini", "KMZ=1\r\n");
    std::filesystem::create_directory(dir.path / "lib");
    // An empty file is no loadable library, whichever of these names the converter asks for.
    for (const char* soname : {"libzip.so.4", "libzip.so.5", "libzip.so"}) spit(dir.path / "lib" / soname, "");
    const char* was = std::getenv("LD_LIBRARY_PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string kept = was ? was : "";
    ::setenv("LD_LIBRARY_PATH", (dir.path / "lib").c_str(), 1);
    const Ran r = run_program(converter(GRIDPIN_CONVERT), c.args, dir.path);
    // Restored before any check, so later rows and tests do not inherit the broken search path.
    if (was)
      ::setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    else
      ::unsetenv("LD_LIBRARY_PATH");
    // The record count goes to standard output and refusals to standard error, so one search
    // covers both kinds of row.
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.status, c.status) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(dir.names(), c.names);
  }
}
#endif
