// Runs that end before their time: a signal in the middle of a run, a
// file-size limit, and names at the length limit. Whatever ends the run,
// the folder afterwards holds the earlier output as it was and nothing else:
// no temporary file, named or not.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "gridpin/temporary_files.h"
#include "process.h"

namespace gridpin {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

const std::string header_line = "INDEX,LATITUDE,LONGITUDE,HEIGHT\r\n";
const std::string old_output = "the earlier output\r\n";

std::string rows(std::size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += std::to_string(i) + ",52." + std::to_string(i % 9973) + ",4.3,12 m\r\n";
  return s;
}

bool has_temporary(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".part-") != std::string::npos) return true;
  return false;
}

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
