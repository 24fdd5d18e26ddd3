// What becomes of an earlier output when a run replaces it, and of the
// temporary files beside it: the new file keeps the earlier one's
// permissions and owner, reaches the disk before it takes the earlier
// one's place, never writes through a hard link; a signal at the moment a
// temporary file gets its name still finds it to remove; what a killed run
// leaves behind the next run in that folder removes, and says so.

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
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

using test::log_rows;
using test::temporaries_in;

const std::string header_line = test::log_header;
const std::string old_output = "the earlier output\r\n";

RunReport convert(DiskFileSystem& disk, const std::string& input, OutputType type = OutputType::points,
                  const std::string& output = {}) {
  const Settings settings = apply_settings_text("");
  const HeaderLoad load = load_header(disk, input, settings);
  Selections sel = default_selections(load.info, settings, input);
  sel.type = type;
  sel.output_path = output;
  return run_conversion(disk, load.info, settings, sel);
}

TEST(EarlierOutputs, KeepTheirPermissionsAndOwner) {
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  struct Case {
    const char* name;
    mode_t mode;
    bool given_away;  // owned by nobody (root only)
  };
  const Case cases[] = {
      {"private", 0600, false},
      {"read by the group", 0640, false},
      {"read-only", 0444, false},
      {"another user's, read by the group", 0640, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.given_away && !nobody) {
      std::cout << "skipped: " << c.name << " (needs root and a user named nobody)\n";
      continue;
    }
    test::TempDir dir;
    spit(dir.path / "track.csv", header_line + log_rows(1000));
    spit(dir.path / "track.kml", old_output);
    ::chmod((dir.path / "track.kml").c_str(), c.mode);
    if (c.given_away) {
      ASSERT_EQ(::chown((dir.path / "track.kml").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    struct stat before {};
    ::stat((dir.path / "track.kml").c_str(), &before);
    DiskFileSystem disk;
    const RunReport r = convert(disk, (dir.path / "track.csv").string());
    ASSERT_TRUE(r.finished()) << r.message;
    struct stat after {};
    ::stat((dir.path / "track.kml").c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file, in the earlier one's place
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// A hard link to the earlier output keeps the earlier bytes: the new file
// replaces the name, it is not written into the file the name had.
TEST(EarlierOutputs, AreReplacedNotWrittenThroughAHardLink) {
  test::TempDir dir;
  spit(dir.path / "track.csv", header_line + log_rows(1000));
  spit(dir.path / "elsewhere.txt", old_output);
  fs::create_hard_link(dir.path / "elsewhere.txt", dir.path / "track.kml");
  DiskFileSystem disk;
  ASSERT_TRUE(convert(disk, (dir.path / "track.csv").string()).finished());
  EXPECT_EQ(slurp(dir.path / "elsewhere.txt"), old_output);
  EXPECT_EQ(slurp(dir.path / "track.kml").substr(0, 5), "<kml ");
}

#ifdef GRIDPIN_CONVERT

// The system calls of a run that replaces an earlier output, in order: the
// new file's data reaches the disk before it is given its name and renamed
// over the earlier one, and the folder's after that. A new output is not
// synced: there is nothing to lose.
TEST(EarlierOutputs, ReachTheDiskBeforeTheyAreReplaced) {
  if (std::system("command -v strace > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "replacing an earlier output" : "a new output");
    test::TempDir dir;
    spit(dir.path / "track.csv", header_line + log_rows(100000));
    if (earlier) spit(dir.path / "track.kml", old_output);
    const test::Ran r = test::run_program(
        "/bin/sh",
        // The leak checker of a sanitized build cannot work under ptrace.
        {"-c",
         "ASAN_OPTIONS=detect_leaks=0 exec strace -f -o calls -e trace=fdatasync,fsync,linkat,rename,renameat,"
         "renameat2 '" GRIDPIN_CONVERT "' track.csv"},
        dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string calls = slurp(dir.path / "calls");
    const auto at = [&](const char* call) { return calls.find(call); };
    const std::size_t npos = std::string::npos;
    const std::size_t rename = std::min({at(" rename("), at(" renameat("), at(" renameat2(")});
    ASSERT_NE(rename, npos) << calls;
    if (earlier) {
      ASSERT_NE(at(" fdatasync("), npos) << calls;
      EXPECT_LT(at(" fdatasync("), at(" linkat(")) << calls;
      EXPECT_LT(at(" linkat("), rename) << calls;
      ASSERT_NE(at(" fsync("), npos) << calls;
      EXPECT_GT(at(" fsync("), rename) << calls;
    } else {
      EXPECT_EQ(at(" fdatasync("), npos) << calls;
      EXPECT_EQ(at(" fsync("), npos) << calls;
    }
  }
}

#endif

// A run in a child process of this test, on the named road or not, that
// gets SIGTERM the moment its `nth` temporary file has its name: the
// signal handlers must already know the name and remove the file.
int run_signalled_at_naming(const fs::path& dir, bool named, int nth, OutputType type) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    remove_temporaries_on_signals();
    DiskFileSystem disk;
    disk.unnamed_temporaries = !named;
    int seen = 0;
    disk.on_temporary_named = [&](const std::string&) {
      if (++seen == nth) ::raise(SIGTERM);
    };
    const RunReport r = convert(disk, (dir / "track.csv").string(), type);
    ::_exit(r.finished() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(TemporaryFiles, ASignalTheMomentOneIsNamedLeavesNothing) {
  struct Case {
    const char* name;
    bool named;
    int nth;
    OutputType type;
  };
  const Case cases[] = {
      {"the output's file, made under its hidden name", true, 1, OutputType::points},
      {"both mode's scratch file, made under its hidden name", true, 2, OutputType::both},
      {"the output's unnamed file, named at the commit", false, 1, OutputType::points},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Long enough for both mode to put its path aside in the scratch file.
    spit(dir.path / "track.csv", header_line + log_rows(3 << 20));
    spit(dir.path / "track.kml", old_output);
    EXPECT_EQ(run_signalled_at_naming(dir.path, c.named, c.nth, c.type), SIGTERM);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"track.csv", "track.kml"}));
    EXPECT_EQ(slurp(dir.path / "track.kml"), old_output);
  }
}

#ifdef GRIDPIN_CONVERT

// A run on the named road in a child process, reading a pipe the test
// keeps open, so that its temporary file is there for as long as the test
// wants; the test ends it.
struct NamedRun {
  pid_t pid = -1;
  int feed = -1;
  NamedRun(const fs::path& dir, const std::string& output) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(p[0], 0);
      ::close(p[0]);
      ::close(p[1]);
      DiskFileSystem disk;
      disk.standard_streams = true;
      disk.unnamed_temporaries = false;
      convert(disk, standard_stream, OutputType::points, (dir / output).string());
      ::_exit(0);
    }
    ::close(p[0]);
    feed = p[1];
    const std::string text = header_line + log_rows(3 << 20);
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(feed, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  }
  ~NamedRun() {
    if (feed >= 0) ::close(feed);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void kill() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// A run killed with SIGKILL (which no handler sees) leaves its temporary
// file; the next run beside it removes it, by the PID and start time in
// its name, and says so. What may still be in use, or is not ours, stays.
TEST(TemporaryFiles, LeftoversOfKilledRunsAreRemovedByTheNext) {
  ::signal(SIGPIPE, SIG_IGN);
  test::TempDir dir;
  spit(dir.path / "track.csv", header_line + log_rows(1000));
  spit(dir.path / "track.kml", old_output);
  NamedRun killed(dir.path, "track.kml");
  ASSERT_EQ(temporaries_in(dir.path).size(), 1u);
  const std::string leftover = temporaries_in(dir.path).front();
  // Another run still going beside it: its file is in use.
  NamedRun running(dir.path, "other.kml");
  std::vector<std::string> kept;
  for (const std::string& name : temporaries_in(dir.path))
    if (name != leftover) kept.push_back(name);
  ASSERT_EQ(kept.size(), 1u);
  killed.kill();
  ASSERT_TRUE(fs::exists(dir.path / leftover));
  // Our own PID, but written after this process started: not a leftover of
  // an earlier process that had it.
  kept.push_back(".notes.kml.part-" + std::to_string(::getpid()) + "-1-0");
  kept.push_back(".x.part-not-ours");
  for (std::size_t i = 1; i < kept.size(); ++i) spit(dir.path / kept[i], "not a leftover");
  // A leftover of the same process, but another user's: not ours to remove.
  const std::string tag = leftover.substr(leftover.find(".part-"));
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody) {
    kept.push_back(".foreign.kml" + tag);
    spit(dir.path / kept.back(), "another user's");
    ASSERT_EQ(::chown((dir.path / kept.back()).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  const test::Ran r = test::run_program(GRIDPIN_CONVERT, {"track.csv"}, dir.path);
  EXPECT_EQ(r.status, 0);
  const std::string pid = tag.substr(6, tag.find('-', 6) - 6);
  EXPECT_EQ(r.err, "gridpin-convert: Removed " + leftover + ", a temporary file left by an earlier run (process " +
                       pid + ") that was ended before it could remove it\n");
  std::vector<std::string> left = temporaries_in(dir.path);
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(slurp(dir.path / "track.kml").substr(0, 5), "<kml ");
}

// One command (clean_each_folder_once, as gridpin-convert sets it) looks
// for leftovers once in each folder it writes to: a folder of many files
// is listed once, not for each of its outputs; the next command looks
// again. The window, which lasts for many runs, looks at every output.
TEST(TemporaryFiles, OneCommandLooksInEachFolderOnce) {
  // A PID whose process is gone: a child that has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const auto leftover = [&](const std::string& name) {
    return "." + name + ".kml.part-" + std::to_string(child) + "-1-0";
  };
  struct Case {
    const char* name;
    bool once;
    std::size_t notes_of_second;  // the second output in the same folder
  };
  const Case cases[] = {
      {"the window: every output", false, 1},
      {"one command: once a folder", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    for (const char* folder : {"a", "b"}) {
      fs::create_directory(dir.path / folder);
      for (const char* log : {"first.csv", "second.csv"}) spit(dir.path / folder / log, header_line + log_rows(1000));
    }
    spit(dir.path / "a" / leftover("early"), "left by a killed run");
    DiskFileSystem disk;
    disk.clean_each_folder_once = c.once;
    RunReport r = convert(disk, (dir.path / "a" / "first.csv").string());
    ASSERT_EQ(r.outcome, RunReport::Outcome::finished) << r.message;
    EXPECT_EQ(r.notes.size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path / "a" / leftover("early")));
    // Left while the command goes on, beside it and in another folder.
    spit(dir.path / "a" / leftover("late"), "left by a killed run");
    spit(dir.path / "b" / leftover("late"), "left by a killed run");
    r = convert(disk, (dir.path / "a" / "second.csv").string());
    ASSERT_EQ(r.outcome, RunReport::Outcome::finished) << r.message;
    EXPECT_EQ(r.notes.size(), c.notes_of_second);
    EXPECT_EQ(fs::exists(dir.path / "a" / leftover("late")), c.notes_of_second == 0);
    r = convert(disk, (dir.path / "b" / "first.csv").string());
    EXPECT_EQ(r.notes.size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path / "b" / leftover("late")));
    // The next command.
    DiskFileSystem next;
    next.clean_each_folder_once = true;
    r = convert(next, (dir.path / "a" / "second.csv").string());
    EXPECT_EQ(r.notes.size(), c.notes_of_second == 0 ? 1u : 0u);
    EXPECT_EQ(temporaries_in(dir.path / "a"), std::vector<std::string>{});
  }
}

#endif

}  // namespace
}  // namespace gridpin
