// Runs that end before their time: a signal in the middle of a run, a
// file-size limit, and names at the length limit. Whatever ends the run,
// the folder afterwards holds the earlier output as it was and nothing else:
// no temporary file, named or not.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/kmz.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "gridpin/temporary_files.h"
#include "process.h"

namespace gridpin {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

using test::temporaries_in;

const std::string header_line = test::log_header;
const std::string old_output = "the earlier output\r\n";

std::string rows(std::size_t size) { return test::log_rows(size); }

bool has_temporary(const fs::path& dir) { return !temporaries_in(dir).empty(); }

// A conversion of standard input into dir/track.kml in a child process,
// fed through a pipe that the test keeps open, so that the run is surely
// still going when the signal comes. `named` plays a file system without
// unnamed temporary files, in this test's own process image; otherwise the
// child is gridpin-convert.
struct Child {
  pid_t pid = -1;
  int feed = -1;

  Child(const fs::path& dir, bool named, OutputType type) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(p[0], 0);
      ::close(p[0]);
      ::close(p[1]);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      if (!named) {
#ifdef GRIDPIN_CONVERT
        const char* t = type == OutputType::both ? "both" : type == OutputType::line ? "line" : "points";
        ::execl(GRIDPIN_CONVERT, GRIDPIN_CONVERT, "--type", t, "-o", "track.kml", "-", static_cast<char*>(nullptr));
#endif
        ::_exit(127);
      }
      remove_temporaries_on_signals();
      DiskFileSystem files;
      files.standard_streams = true;
      files.unnamed_temporaries = false;
      const Settings settings = apply_settings_text("");
      const HeaderLoad header = load_header(files, standard_stream, settings);
      Selections sel = default_selections(header.info, settings, standard_stream);
      sel.type = type;
      sel.output_path = "track.kml";
      ::_exit(run_conversion(files, header.info, settings, sel).finished() ? 0 : 1);
    }
    ::close(p[0]);
    feed = p[1];
  }
  ~Child() {
    if (feed >= 0) ::close(feed);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool write(const std::string& text) const {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(feed, text.data() + at, text.size() - at);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The signal that ended the child, or -1 when it exited.
  int end_signal() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
};

TEST(InterruptedRuns, ASignalLeavesOnlyTheEarlierOutput) {
  ::signal(SIGPIPE, SIG_IGN);
  for (bool named : {false, true}) {
#ifndef GRIDPIN_CONVERT
    if (!named) continue;
#endif
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      for (OutputType type : {OutputType::points, OutputType::both}) {
        SCOPED_TRACE(std::string(named ? "named temporary, " : "gridpin-convert, ") + strsignal(sig) +
                     (type == OutputType::both ? ", both" : ", points"));
        test::TempDir dir;
        spit(dir.path / "track.kml", old_output);
        Child child(dir.path, named, type);
        ASSERT_GT(child.pid, 0);
        // Past the pipe's buffer and the reader's first block: the run has
        // read part of it and written part of its output when the write
        // returns.
        ASSERT_TRUE(child.write(header_line + rows(3 << 20)));
        if (named) {
          // The named temporary file is there while the run lasts.
          for (int i = 0; i < 200 && !has_temporary(dir.path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          EXPECT_TRUE(has_temporary(dir.path));
        }
        ::kill(child.pid, sig);
        EXPECT_EQ(child.end_signal(), sig);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"track.kml"});
        EXPECT_EQ(slurp(dir.path / "track.kml"), old_output);
      }
    }
  }
}

#ifdef GRIDPIN_CONVERT

// A file-size limit makes the write fail as a full disk would: a message,
// exit status 1, the earlier output kept.
TEST(InterruptedRuns, AFileSizeLimitIsAWriteError) {
  test::TempDir dir;
  spit(dir.path / "track.csv", header_line + rows(2 << 20));
  spit(dir.path / "track.kml", old_output);
  for (const char* type : {"points", "both"}) {
    SCOPED_TRACE(type);
    const test::Ran r = test::run_program(
        "/bin/sh", {"-c", std::string("ulimit -f 1000; exec '" GRIDPIN_CONVERT "' --type ") + type + " track.csv"},
        dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gridpin-convert: Cannot write track.kml: File too large\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"track.csv", "track.kml"}));
    EXPECT_EQ(slurp(dir.path / "track.kml"), old_output);
  }
}

// gridpin-convert with `args` in `dir`, started and left running: its PID.
pid_t start_converter(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(GRIDPIN_CONVERT)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(GRIDPIN_CONVERT, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Signals at random moments of runs of every type, as KML and as KMZ: the
// output is the earlier one or the whole new one, never anything between.
// A handled signal leaves no temporary file; SIGKILL, which nothing can
// handle, may leave one, which the next run beside it removes.
TEST(InterruptedRuns, SignalsAtRandomMomentsLeaveTheOldOutputOrTheNew) {
  std::mt19937 random(26);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
  for (const bool archive : {false, true}) {
    if (archive && !kmz_available()) continue;
    for (const char* type : {"points", "line", "both"}) {
      SCOPED_TRACE(std::string(type) + (archive ? ", KMZ" : ", KML"));
      test::TempDir dir;
      spit(dir.path / "track.csv", header_line + rows(1 << 20));
      std::vector<std::string> args{"--type", type, "track.csv"};
      if (archive) args.insert(args.begin(), "--kmz");
      const std::string output = archive ? "track.kmz" : "track.kml";
      // The whole new output, and how long a run takes.
      const auto begun = std::chrono::steady_clock::now();
      const test::Ran whole = test::run_program(GRIDPIN_CONVERT, args, dir.path);
      const auto took = std::chrono::steady_clock::now() - begun;
      ASSERT_EQ(whole.status, 0) << whole.err;
      const std::string complete = slurp(dir.path / output);
      for (int trial = 0; trial < 4; ++trial) {
        const int sig = signals[random() % 4];
        const auto after = std::chrono::duration_cast<std::chrono::microseconds>(took) * (random() % 120) / 100;
        SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(after.count()) + " us");
        spit(dir.path / output, old_output);
        const pid_t pid = start_converter(dir.path, args);
        std::this_thread::sleep_for(after);
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string left = slurp(dir.path / output);
        EXPECT_TRUE(left == old_output || left == complete) << left.size() << " bytes";
        if (WIFSIGNALED(status) && sig != SIGKILL) {
          EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{});
        }
        if (sig == SIGKILL) {
          // The next run in that folder removes what the killed one left.
          ASSERT_EQ(test::run_program(GRIDPIN_CONVERT, args, dir.path).status, 0);
          EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{});
        }
      }
    }
  }
}

// Twenty conversions at once onto one output: each puts its whole document
// in place in one step, so the output is one of the twenty, whole, and no
// temporary file is left.
TEST(InterruptedRuns, TwentyRunsOntoOneOutputLeaveOneWholeDocument) {
  test::TempDir dir;
  std::vector<std::string> documents;
  for (int i = 0; i < 20; ++i) {
    const std::string input = "log" + std::to_string(i) + ".csv";
    spit(dir.path / input, header_line + rows(static_cast<std::size_t>(200 + 20 * i) << 10));
    ASSERT_EQ(test::run_program(GRIDPIN_CONVERT, {"--type", "both", "-o", "alone.kml", input}, dir.path).status, 0);
    documents.push_back(slurp(dir.path / "alone.kml"));
  }
  fs::remove(dir.path / "alone.kml");
  std::vector<pid_t> runs;
  for (int i = 0; i < 20; ++i)
    runs.push_back(
        start_converter(dir.path, {"--type", "both", "-o", "shared.kml", "log" + std::to_string(i) + ".csv"}));
  for (const pid_t pid : runs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string shared = slurp(dir.path / "shared.kml");
  EXPECT_NE(std::find(documents.begin(), documents.end(), shared), documents.end()) << shared.size() << " bytes";
  EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{});
}

#endif

// A file name of 250 bytes is valid, and so is its KML file's: the
// temporary name, made from the output's, must not grow past the limit.
TEST(InterruptedRuns, ALongNameConverts) {
  const std::string stem(246, 'n');
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    test::TempDir dir;
    spit(dir.path / (stem + ".csv"), header_line + rows(1000));
    spit(dir.path / (stem + ".kml"), old_output);
    DiskFileSystem files;
    files.unnamed_temporaries = !named;
    const std::string in = (dir.path / (stem + ".csv")).string();
    const Settings settings = apply_settings_text("");
    const HeaderLoad header = load_header(files, in, settings);
    Selections sel = default_selections(header.info, settings, in);
    sel.type = OutputType::both;
    const RunReport r = run_conversion(files, header.info, settings, sel);
    EXPECT_TRUE(r.finished()) << r.message;
    EXPECT_EQ(slurp(dir.path / (stem + ".kml")).substr(0, 5), "<kml ");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{stem + ".csv", stem + ".kml"}));
  }
}

}  // namespace
}  // namespace gridpin
