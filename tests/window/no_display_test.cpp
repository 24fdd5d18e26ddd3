// The programs and scripts/start-built where no display can be opened: over
// ssh, in a container. The window says so in one line and ends; help and
// version answer; the start script converts the sample log instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gridpin/version.h"
#include "process.h"

using namespace gridpin::test;
namespace fs = std::filesystem;

namespace {

const std::string no_display =
    "gridpin needs a graphical session; to convert from the command line use gridpin-convert FILE.csv\n";
const fs::path source = GRIDPIN_SOURCE_DIR;
const fs::path sample = source / "docs" / "sample" / "track.csv";
const std::string bin = fs::path(GRIDPIN_WINDOW).parent_path().string();

// `program args` with no display of any kind in its environment, plus `env`.
Ran without_display(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                    const std::vector<std::string>& env = {}) {
  std::vector<std::string> command{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
  command.insert(command.end(), env.begin(), env.end());
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return run_program("/usr/bin/env", command, folder);
}

}  // namespace

TEST(NoDisplay, ProgramsSayWhatWorksThere) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> env;
    std::vector<std::string> args;
    int status;
    std::string out;  // all of stdout, or with out_has a part of it
    bool out_has;
    std::string err;  // the start of stderr
  };
  const std::string window = GRIDPIN_WINDOW, convert = GRIDPIN_CONVERT;
  const std::string gridpin_version = "gridpin " GRIDPIN_VERSION "\n";
  const std::vector<Case> cases = {
      {"no file", window, {}, {}, 1, "", false, no_display},
      {"a file", window, {}, {sample.string()}, 1, "", false, no_display},
      // A display that cannot be reached (a stale ssh forwarding) is named.
      {"display gone", window, {"DISPLAY=:9999"}, {}, 1, "", false, no_display + "gridpin: "},
      {"--version", window, {}, {"--version"}, 0, gridpin_version, false, ""},
      {"-V", window, {}, {"-V"}, 0, gridpin_version, false, ""},
      {"-v", window, {}, {"-v"}, 0, gridpin_version, false, ""},
      {"--version with a file", window, {}, {sample.string(), "--version"}, 0, gridpin_version, false, ""},
      {"--help", window, {}, {"--help"}, 0, "-v, -V, --version", true, ""},
      {"-h", window, {}, {"-h"}, 0, "[options] [FILE]", true, ""},
      {"--help with a wrong option",
       window,
       {},
       {"--help", "--bogus"},
       1,
       "",
       false,
       "gridpin: Unknown option 'bogus'."},
      {"converter --version", convert, {}, {"--version"}, 0, "gridpin-convert " GRIDPIN_VERSION "\n", false, ""},
      {"converter -V", convert, {}, {"-V"}, 0, "gridpin-convert " GRIDPIN_VERSION "\n", false, ""},
      {"converter --help", convert, {}, {"--help"}, 0, "CSV_FILE", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Ran r = without_display(c.program, c.args, dir.path, c.env);
    EXPECT_EQ(r.status, c.status);
    if (c.out_has)
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out, c.out);
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    // One line, or two when a display was named: never Qt's plugin list.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), c.env.empty() ? 1 : 2) << r.err;
  }
}

TEST(NoDisplay, StartConvertsTheSampleLog) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string own_log;  // how the hint names the user's log
  };
  const std::vector<Case> cases = {
      {"no file", {}, "FILE.csv"},
      {"a file", {"/home/me/my log.csv"}, "/home/me/my\\ log.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path out = dir.path / "sample";
    std::vector<std::string> args{bin, out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = without_display((source / "scripts" / "start-built").string(), args, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, no_display);

    // Each type's file is what gridpin-convert writes for it, and the
    // script says what it holds: the sample has 300 records, 5 of them
    // points of interest.
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"points", "300 placemarks, one for each record"},
        {"line", "a path of 300 points"},
        {"both", "5 placemarks (the points of interest) and a path of 300 points"},
    };
    for (const auto& [type, held] : outputs) {
      SCOPED_TRACE(type);
      const fs::path kml = out / ("track-" + type + ".kml");
      EXPECT_NE(r.out.find("  " + kml.string() + "\n      " + held + "\n"), std::string::npos) << r.out;
      const fs::path expected = dir.path / ("expected-" + type + ".kml");
      const Ran made = run_program(
          GRIDPIN_CONVERT,
          {"--settings", (source / "setup.ini").string(), "--type", type, "-o", expected.string(), sample.string()},
          dir.path);
      ASSERT_EQ(made.status, 0) << made.err;
      EXPECT_EQ(slurp(kml), slurp(expected));
    }
    EXPECT_NE(r.out.find("  " + bin + "/gridpin-convert --type both " + c.own_log + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run scripts/start where there is a display"), std::string::npos) << r.out;
  }
}

TEST(NoDisplay, StartEndsAsTheWindowEndsOtherwise) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"--version", {}, {"--version"}, 0, "gridpin " GRIDPIN_VERSION "\n"},
      // A window that fails for another reason is not taken for one without
      // a display.
      {"screenshot fails", {"QT_QPA_PLATFORM=offscreen"}, {"--screenshot", "/nonexistent/shot.png"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path out = dir.path / "sample";
    std::vector<std::string> args{bin, out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = without_display((source / "scripts" / "start-built").string(), args, dir.path, c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.find(no_display), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}
