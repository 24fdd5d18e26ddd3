// The limits that keep memory bounded whatever a file holds: a line past
// MAX_LINE_MIB is left out and reported, the run goes on; a header line
// past it, or wider than MAX_FIELDS, is refused when the file is chosen.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert.h"
#include "gridpin/settings.h"
#include "process.h"

namespace gridpin {
namespace {

const std::string header_line = "NAME,LAT,LON\r\n";

TEST(Limits, ALineTooLongIsLeftOutAndTheRunGoesOn) {
  const std::string huge = "big,1," + std::string(3 << 20, '7') + "\r\n";
  const std::string before = header_line + "a,1,2\r\nb,3,4\r\n", after = "c,5\r\nd,7,8\r\n";
  for (OutputType type : {OutputType::points, OutputType::line, OutputType::both}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " / " + std::to_string(threads) + " threads");
      test::ConvertOptions o;
      o.type = type;
      o.tuning.threads = threads;
      o.tuning.parallel_from = 0;
      o.tuning.chunk_bytes = 16;
      const test::Converted got = test::convert_in_memory(before + huge + after, "MAX_LINE_MIB=1\n", o);
      ASSERT_TRUE(got.report.finished()) << got.report.message;
      // The same as a file with an empty line in its place, but reported.
      const test::Converted empty = test::convert_in_memory(before + "\r\n" + after, "MAX_LINE_MIB=1\n", o);
      EXPECT_EQ(got.kml, empty.kml);
      EXPECT_EQ(got.report.problems,
                (std::vector<std::string>{
                    "Line #4 is longer than the limit of 1 MiB (MAX_LINE_MIB in setup.ini) and was left out",
                    "Item count problem on line #5"}));
      EXPECT_EQ(got.report.problem_count, 2u);
    }
  }
}

TEST(Limits, AHeaderPastALimitIsRefused) {
  struct Case {
    const char* name;
    std::string csv;
    std::string ini;
    std::string problem;
  };
  const Case cases[] = {
      {"too long", std::string(2 << 20, 'H') + "\r\n1,2\r\n", "MAX_LINE_MIB=1\n",
       "The header line of /logs/log.csv is longer than the limit of 1 MiB (MAX_LINE_MIB in setup.ini)"},
      {"too wide", "LAT,LON,a,b,c,d,e,f,g,h,i\r\n1,2\r\n", "MAX_FIELDS=10\n",
       "/logs/log.csv has 11 fields in its header line, more than the limit of 10 (MAX_FIELDS in setup.ini)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Converted got = test::convert_in_memory(c.csv, c.ini);
    EXPECT_EQ(got.header.problem.value_or("(none)"), c.problem);
    EXPECT_EQ(got.kml, "(no file)");
  }
  // At the limit, a header is read as ever.
  EXPECT_FALSE(test::convert_in_memory("LAT,LON,a,b,c,d,e,f,g,h\r\n1,2\r\n", "MAX_FIELDS=10\n").header.problem);
}

TEST(Limits, SettingsTakeOnlySensibleLimits) {
  struct Case {
    const char* ini;
    std::int16_t line_mib;
    std::int32_t fields;
  };
  const Case cases[] = {
      {"", 64, 1000000},
      {"MAX_LINE_MIB=512\nMAX_FIELDS=5000000\n", 512, 5000000},
      {"MAX_LINE_MIB=0\nMAX_FIELDS=0\n", 64, 1000000},
      {"MAX_LINE_MIB=-3\nMAX_FIELDS=x\n", 64, 1000000},
      {"MAX_LINE_MIB=40000\nMAX_FIELDS=3000000000\n", 64, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    const Settings s = apply_settings_text(c.ini);
    EXPECT_EQ(s.max_line_mib, c.line_mib);
    EXPECT_EQ(s.max_fields, c.fields);
  }
}

#ifdef GRIDPIN_CONVERT

// The program's own peak memory is measured by GNU time, which runs it from
// a small process: a copy of this test program counts the test's own peak as
// the copy's and keeps it through exec, so an earlier test that held a lot
// would be charged to the program. Without GNU time the peak is not looked
// at.
const char* const gnu_time = "/usr/bin/time";
bool can_measure_peaks() { return std::filesystem::exists(gnu_time); }

// The peak GNU time wrote into its file (its last line: a status line may
// come before it).
long peak_kib(const std::filesystem::path& file) {
  std::string text = test::slurp(file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return std::stol(text.substr(text.rfind('\n') + 1));
}

// What the program needs for a line far past the limit is the limit, not
// the line: a 200 MB line converts within twice the limit and the usual
// 16 MiB, whatever the type.
TEST(Limits, ALongLineCostsTheLimitNotItsLength) {
  test::TempDir dir;
  test::spit(dir.path / "huge.csv", header_line + "a,1,2\r\nbig,1," + std::string(200 << 20, '7') + "\r\nc,5,6\r\n");
  for (const char* type : {"points", "both"}) {
    SCOPED_TRACE(type);
    const test::Ran r =
        can_measure_peaks()
            ? test::run_program(gnu_time, {"-f", "%M", "-o", "peak", GRIDPIN_CONVERT, "--type", type, "huge.csv"},
                                dir.path)
            : test::run_program(GRIDPIN_CONVERT, {"--type", type, "huge.csv"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "gridpin-convert: huge.csv: Line #3 is longer than the limit of 64 MiB (MAX_LINE_MIB in setup.ini) and "
              "was left out\n");
    EXPECT_EQ(r.out, std::string("3 records read: ") +
                         (type[0] == 'b' ? "2 placemarks and a path of 2 points" : "2 placemarks") +
                         " written; left out: 1 too long to read (MAX_LINE_MIB)\n");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (can_measure_peaks()) {
      EXPECT_LT(peak_kib(dir.path / "peak"), (2 * 64 + 16) * 1024);
    }
#endif
  }
}

// Standard input's header is held to the limits of a file's, in the same
// words: the first lines are kept to be read again by the run, but no more
// of one line than the limit, so an endless header line, or endless lines
// after a header that names no coordinates, cost the limit, not their
// length.
TEST(Limits, StandardInputKeepsTheLimitsOfAFile) {
  struct Case {
    const char* name;
    std::string feed;  // a shell command whose output is standard input
    std::string ini;
    int status;
    std::string err;  // all of it, or "" for any
  };
  const std::string endless = "head -c 300000000 /dev/zero | tr '\\0' ";
  const Case cases[] = {
      {"an endless header line", endless + "H", "MAX_LINE_MIB=1\n", 1,
       "gridpin-convert: The header line of standard input is longer than the limit of 1 MiB (MAX_LINE_MIB in "
       "setup.ini)\n"},
      {"an endless line after a header without coordinates", "{ printf 'A,B\\r\\n'; " + endless + "7; }",
       "MAX_LINE_MIB=1\n", 1, ""},
      {"endless empty lines after a header without coordinates", "{ printf 'A,B\\r\\n'; " + endless + "'\\n'; }",
       "MAX_LINE_MIB=1\n", 1, ""},
      {"a header too wide", "printf 'LAT,LON,a,b,c,d,e,f,g,h,i\\r\\n1,2\\r\\n'", "MAX_FIELDS=10\n", 1,
       "gridpin-convert: standard input has 11 fields in its header line, more than the limit of 10 (MAX_FIELDS in "
       "setup.ini)\n"},
      {"a data line past the limit", "{ printf 'LAT,LON\\r\\n1,2\\r\\n'; " + endless + "7; printf '\\r\\n3,4\\r\\n'; }",
       "MAX_LINE_MIB=1\n", 0,
       "gridpin-convert: standard input: Line #3 is longer than the limit of 1 MiB (MAX_LINE_MIB in setup.ini) and "
       "was left out\n3 records read: 2 placemarks written; left out: 1 too long to read (MAX_LINE_MIB)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::spit(dir.path / "limits.ini", c.ini);
    const std::string measured = can_measure_peaks() ? std::string(gnu_time) + " -f %M -o peak " : "";
    const test::Ran r = test::run_program(
        "/bin/sh", {"-c", c.feed + " | " + measured + "'" GRIDPIN_CONVERT "' --settings limits.ini - > out.kml"},
        dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (can_measure_peaks()) {
      EXPECT_LT(peak_kib(dir.path / "peak"), 64 * 1024);
    }
#endif
  }
}

// The header analysis looks at the first data lines, and standard input
// keeps them for the run to read again: one longer than the sample needs,
// but within the limit, is kept whole, and converted whole.
TEST(Limits, StandardInputKeepsALongFirstLineWhole) {
  test::TempDir dir;
  const std::size_t name_bytes = 3 << 20;
  const test::Ran r =
      test::run_program("/bin/sh",
                        {"-c", "{ printf 'LAT,LON,NAME\\r\\n1,2,'; head -c " + std::to_string(name_bytes) +
                                   " /dev/zero | tr '\\0' x; printf '\\r\\n3,4,c\\r\\n'; } | '" GRIDPIN_CONVERT
                                   "' --fields none - > out.kml"},
                        dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "2 records read: 2 placemarks written\n");
  const std::string kml = test::slurp(dir.path / "out.kml");
  EXPECT_NE(kml.find("<name>" + std::string(name_bytes, 'x') + "</name>"), std::string::npos);
}

#endif

}  // namespace
}  // namespace gridpin
