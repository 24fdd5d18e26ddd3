// Outputs that are symbolic links, and conversions through standard input
// and standard output, on real files. A link is followed to the file it
// leads to, which gets the document while the link stays; a stream gives
// the same bytes as a file conversion.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "process.h"

namespace gridpin {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

const std::string small_log = "INDEX,LATITUDE,LONGITUDE,HEIGHT,RCR\r\n1,52.1,4.3,12 m,T\r\n2,52.2,4.4,13 m,B\r\n";

// More than a MiB, so that a run shares it out among workers and both mode
// puts its path tuples in a scratch file.
std::string large_log() {
  std::string s = "INDEX,LATITUDE,LONGITUDE,HEIGHT,RCR\r\n";
  for (int i = 0; s.size() < (3u << 20); ++i)
    s += std::to_string(i) + ",52." + std::to_string(i % 9973) + ",4." + std::to_string(i % 7919) + "," +
         std::to_string(i % 500) + " m," + (i % 17 == 0 ? "B" : "T") + "\r\n";
  return s;
}

const char* type_name(OutputType type) {
  return type == OutputType::points ? "points" : type == OutputType::line ? "line" : "both";
}

RunReport convert_on_disk(const fs::path& input, const std::string& output, OutputType type) {
  DiskFileSystem files;
  const Settings settings = apply_settings_text("");
  const HeaderLoad header = load_header(files, input.string(), settings);
  EXPECT_FALSE(header.problem) << header.problem.value_or("");
  Selections sel = default_selections(header.info, settings, input.string());
  sel.type = type;
  sel.output_path = output;
  return run_conversion(files, header.info, settings, sel);
}

// Every name under `dir` that is a temporary of a run.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".part-") != std::string::npos) found.push_back(e.path().string());
  return found;
}

struct LinkCase {
  std::string name;
  // Makes the links (and files) in the case's folder.
  std::function<void(const fs::path&)> stage;
  std::string output;  // as the run is told it, relative to the folder
  std::string written;  // the file that must hold the document afterwards
  // Each link and what it must still say.
  std::vector<std::pair<std::string, std::string>> links;
};

std::vector<LinkCase> link_cases() {
  return {
      {"link to a file",
       [](const fs::path& d) {
         spit(d / "real.kml", "the earlier output\r\n");
         fs::create_symlink("real.kml", d / "out.kml");
       },
       "out.kml",
       "real.kml",
       {{"out.kml", "real.kml"}}},
      {"link to a link",
       [](const fs::path& d) {
         spit(d / "real.kml", "the earlier output\r\n");
         fs::create_symlink("real.kml", d / "mid.kml");
         fs::create_symlink("mid.kml", d / "out.kml");
       },
       "out.kml",
       "real.kml",
       {{"out.kml", "mid.kml"}, {"mid.kml", "real.kml"}}},
      {"relative link from another folder",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         spit(d / "real.kml", "the earlier output\r\n");
         fs::create_symlink("../real.kml", d / "sub" / "out.kml");
       },
       "sub/out.kml",
       "real.kml",
       {{"sub/out.kml", "../real.kml"}}},
      {"absolute link",
       [](const fs::path& d) {
         fs::create_directory(d / "data");
         fs::create_symlink(d / "data" / "real.kml", d / "out.kml");
       },
       "out.kml",
       "data/real.kml",
       {}},
      {"dangling link whose folder exists",
       [](const fs::path& d) { fs::create_symlink("new.kml", d / "out.kml"); },
       "out.kml",
       "new.kml",
       {{"out.kml", "new.kml"}}},
      {"plain name in a linked folder",
       [](const fs::path& d) {
         fs::create_directory(d / "data");
         fs::create_directory_symlink("data", d / "linked");
       },
       "linked/out.kml",
       "data/out.kml",
       {{"linked", "data"}}},
  };
}

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class OutputLinks : public ::testing::TestWithParam<LinkCase> {};

// Whatever the entry point, the document lands in the file the link leads
// to, the links stay as they were and nothing temporary is left.
TEST_P(OutputLinks, WriteTheFileTheyLeadTo) {
  const LinkCase& c = GetParam();
  for (OutputType type : {OutputType::points, OutputType::both}) {
    SCOPED_TRACE(type_name(type));
    test::TempDir dir;
    spit(dir.path / "track.csv", small_log);
    ASSERT_TRUE(convert_on_disk(dir.path / "track.csv", (dir.path / "expected.kml").string(), type).finished());
    const std::string expected = slurp(dir.path / "expected.kml");
    c.stage(dir.path);

    const auto check = [&] {
      EXPECT_EQ(slurp(dir.path / c.written), expected);
      for (const auto& [link, target] : c.links) {
        ASSERT_TRUE(fs::is_symlink(dir.path / link)) << link;
        EXPECT_EQ(fs::read_symlink(dir.path / link).string(), target);
      }
      EXPECT_EQ(temporaries(dir.path), std::vector<std::string>{});
    };
    {
      SCOPED_TRACE("engine");
      const RunReport r = convert_on_disk(dir.path / "track.csv", (dir.path / c.output).string(), type);
      EXPECT_TRUE(r.finished()) << r.message;
      check();
    }
#ifdef GRIDPIN_CONVERT
    {
      SCOPED_TRACE("gridpin-convert");
      fs::remove(dir.path / c.written);
      const test::Ran r =
          test::run_program(GRIDPIN_CONVERT, {"--type", type_name(type), "-o", c.output, "track.csv"}, dir.path);
      EXPECT_EQ(r.status, 0) << r.err;
      check();
    }
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, OutputLinks, ::testing::ValuesIn(link_cases()),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           std::string name;
                           for (char ch : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

#ifdef GRIDPIN_CONVERT

// A shell command line run in `dir`, with gridpin-convert as $G.
test::Ran shell(const fs::path& dir, const std::string& command) {
  return test::run_program("/bin/sh", {"-c", "G='" GRIDPIN_CONVERT "'; " + command}, dir);
}

// The logs a stream must convert as a file would: a small one, one large
// enough to be shared out among workers, and a real logger's export.
std::vector<fs::path> stream_logs(const fs::path& dir) {
  spit(dir / "small.csv", small_log);
  spit(dir / "large.csv", large_log());
  std::vector<fs::path> logs = {dir / "small.csv", dir / "large.csv"};
  const fs::path real = fs::path(GRIDPIN_REALDATA) / "mtk_logger_m241.csv";
  if (fs::exists(real)) logs.push_back(real);
  return logs;
}

TEST(Streams, GiveTheBytesOfAFileConversion) {
  test::TempDir dir;
  for (const fs::path& log : stream_logs(dir.path)) {
    SCOPED_TRACE(log.filename().string());
    for (const char* type : {"points", "line", "both"}) {
      SCOPED_TRACE(type);
      const std::string t = std::string(" --type ") + type + " ";
      const std::string in = "'" + log.string() + "'";
      const test::Ran file = shell(dir.path, "$G" + t + "-o file.kml " + in);
      ASSERT_EQ(file.status, 0) << file.err;
      const std::string expected = slurp(dir.path / "file.kml");
      const std::string summary = file.out;
      ASSERT_NE(summary.find(" read: "), std::string::npos);

      struct Road {
        const char* name;
        std::string command;
      };
      for (const Road& road :
           {Road{"redirected", "$G" + t + "- < " + in}, Road{"piped", "cat " + in + " | $G" + t + "-"},
            Road{"to standard output", "$G" + t + "-o - " + in},
            Road{"piped to a file", "cat " + in + " | $G" + t + "- -o piped.kml"}}) {
        SCOPED_TRACE(road.name);
        const test::Ran r = shell(dir.path, road.command);
        EXPECT_EQ(r.status, 0) << r.err;
        const bool to_file = road.command.find("piped.kml") != std::string::npos;
        // Standard output holds the document alone; the count goes to stderr.
        EXPECT_EQ(to_file ? slurp(dir.path / "piped.kml") : r.out, expected);
        EXPECT_EQ(to_file ? r.out : r.err, summary);
      }
    }
  }
  EXPECT_EQ(temporaries(dir.path), std::vector<std::string>{});
}

TEST(Streams, FailuresSayWhatHappened) {
  test::TempDir dir;
  spit(dir.path / "track.csv", small_log);
  spit(dir.path / "large.csv", large_log());
  struct Case {
    const char* name;
    std::string command;
    std::string err;  // all of stderr, the shell's "exit N" line last
  };
  const Case cases[] = {
      // A reader that goes away ends the command as it ends other tools, by
      // SIGPIPE, without a word; a batch's later files are not tried.
      {"reader gone", "{ $G -o - large.csv; echo \"exit $?\" >&2; } | head -c 100 > /dev/null", "exit 141\n"},
      {"reader gone in a batch",
       "{ $G --type both - track.csv < large.csv; echo \"exit $?\" >&2; } | head -c 100 > /dev/null", "exit 141\n"},
      {"standard input twice", "$G - - < track.csv > /dev/null; echo \"exit $?\" >&2",
       "standard input: 2 records read: 2 placemarks written\ngridpin-convert: Cannot open standard input for reading: "
       "it can be read only once, and has been\nexit 1\n"},
      {"standard input by its /dev name", "$G /dev/stdin < track.csv; echo \"exit $?\" >&2",
       "gridpin-convert: /dev/stdin is an open stream (a pipe or a redirection), which is read once and has no name "
       "to write the KML file beside: give - as CSV_FILE to convert standard input (gridpin-convert - < log.csv > "
       "log.kml)\nexit 1\n"},
      {"empty standard input", "$G - < /dev/null; echo \"exit $?\" >&2",
       "gridpin-convert: standard input is empty: no header line\nexit 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell(dir.path, c.command).err, c.err);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"large.csv", "track.csv"}));
}

#endif

}  // namespace
}  // namespace gridpin
