// Runs that cannot succeed, on real files, through the engine and through
// gridpin-convert: each must say what went wrong and name the file, exit 1,
// leave the earlier output byte for byte, and leave no temporary file
// (".<name>.part-*") behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "gridpin/run.h"
#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/disk_file_system.h"

extern char** environ;

namespace gridpin {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A log long enough that its KML outgrows a 64 KiB file system.
std::string log_text() {
  std::string s = "name,lat,lon,height\r\n";
  for (int i = 0; i < 2000; ++i) s += "p" + std::to_string(i) + ",52." + std::to_string(i) + ",4.3,12 m\r\n";
  return s;
}

const std::string old_output = "the earlier output\r\n";

// One case's folder: the log, an earlier output, and whatever the case
// mounts; all of it goes when the case ends.
struct Env {
  std::string dir, input, output, out_dir;
  std::vector<std::string> mounts;

  Env() {
    char tmpl[] = "/tmp/gridpin-failure-XXXXXX";
    dir = ::mkdtemp(tmpl);
    input = dir + "/Log.csv";
    out_dir = dir;
    output = dir + "/log.kml";
    spit(input, log_text());
    spit(output, old_output);
  }
  ~Env() {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }

  // A small tmpfs as the output folder, holding the earlier output; empty
  // text when the machine allows it, else why not.
  std::string mount_output_folder(const std::string& options, bool read_only) {
    out_dir = dir + "/out";
    fs::create_directory(out_dir);
    if (::mount("tmpfs", out_dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return "cannot mount a tmpfs here: " + std::string(std::strerror(errno));
    mounts.push_back(out_dir);
    output = out_dir + "/log.kml";
    spit(output, old_output);
    if (read_only && ::mount("tmpfs", out_dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) != 0)
      return "cannot remount read-only: " + std::string(std::strerror(errno));
    return {};
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(out_dir, ec))
      if (e.path().filename().string().find(".part-") != std::string::npos)
        found.push_back(e.path().string());
    return found;
  }
};

// Reads through the disk, with a hook before each open of the input.
class HookedFileSystem final : public TextFileSystem {
 public:
  std::function<void(int)> before_open;
  Opened<TextReader> OpenTextFile(const std::string& path) override {
    if (before_open) before_open(++opens_);
    return disk_.OpenTextFile(path);
  }
  Opened<TextWriter> CreateTextFile(const std::string& path) override { return disk_.CreateTextFile(path); }
  bool same_file(const std::string& a, const std::string& b) override { return disk_.same_file(a, b); }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override { return disk_.CreateScratchFile(output); }

 private:
  DiskFileSystem disk_;
  int opens_ = 0;
};

struct Failure {
  std::string name;
  // Spoils the run; gives the reason to skip when this machine cannot.
  std::function<std::string(Env&)> sabotage;
  // Called before the n-th open of the input by the run (engine only).
  std::function<void(Env&, int)> between_passes;
  // The file whose earlier bytes must survive: the output, or the input
  // when the output would be the input.
  bool output_is_input = false;
};

std::vector<Failure> failures() {
  const bool root = ::geteuid() == 0;
  // A mode 000 input is its own test: root reads it all the same.
  return {
      {"input missing", [](Env& e) { fs::remove(e.input); return std::string(); }, {}},
      {"input is a folder", [](Env& e) { fs::remove(e.input); fs::create_directory(e.input); return std::string(); }, {}},
      {"input is a FIFO",
       [](Env& e) {
         fs::remove(e.input);
         return ::mkfifo(e.input.c_str(), 0644) == 0 ? std::string() : std::string("mkfifo failed");
       },
       {}},
      {"input removed between the passes", {}, [](Env& e, int open) { if (open == 2) fs::remove(e.input); }},
      {"input truncated between the passes", {},
       [](Env& e, int open) { if (open == 2) fs::resize_file(e.input, fs::file_size(e.input) / 2); }},
      {"output folder missing",
       [](Env& e) {
         e.out_dir = e.dir + "/missing";
         e.output = e.out_dir + "/log.kml";
         return std::string();
       },
       {}},
      {"output folder read-only",
       [root](Env& e) {
         if (root) return e.mount_output_folder("size=1m", true);
         ::chmod(e.dir.c_str(), 0555);
         return std::string();
       },
       {}},
      {"disk full", [](Env& e) { return e.mount_output_folder("size=64k", false); }, {}},
      {"disk full, input large enough to be read once in chunks",
       [](Env& e) {
         std::string big = log_text();
         while (big.size() < (2u << 20)) big += "x,1.5,2.5,3 m\r\n";
         spit(e.input, big);
         return e.mount_output_folder("size=64k", false);
       },
       {}},
      {"output is the input", [](Env& e) { e.output = e.input; return std::string(); }, {}, true},
      {"output is the input through a symlink",
       [](Env& e) {
         fs::remove(e.output);
         fs::create_symlink(e.input, e.output);
         return std::string();
       },
       {}, true},
      {"output is the input through a hard link",
       [](Env& e) {
         fs::remove(e.output);
         fs::create_hard_link(e.input, e.output);
         return std::string();
       },
       {}, true},
  };
}

void expect_nothing_lost(const Env& e, const Failure& f, const std::string& input_before) {
  if (f.output_is_input) {
    EXPECT_EQ(slurp(e.input), input_before);
  } else if (fs::exists(e.out_dir)) {
    EXPECT_EQ(slurp(e.output), old_output);
  }
  EXPECT_EQ(e.temporaries(), std::vector<std::string>{});
}

void run_engine(Env& e, const Failure& f) {
  HookedFileSystem disk;
  const Settings settings;
  const HeaderLoad header = load_header(disk, e.input, settings);
  ASSERT_FALSE(header.problem.has_value());
  const std::string skip = f.sabotage ? f.sabotage(e) : std::string();
  if (!skip.empty()) {
    std::cout << "[ SKIPPED  ] " << f.name << ": " << skip << "\n";
    return;
  }
  const std::string input_before = fs::is_regular_file(e.input) ? slurp(e.input) : std::string();
  if (f.between_passes) disk.before_open = [&](int n) { f.between_passes(e, n); };
  Selections sel = default_selections(header.info, settings, e.input);
  sel.type = OutputType::both;
  sel.output_path = e.output;
  const RunReport r = run_conversion(disk, header.info, settings, sel);
  EXPECT_FALSE(r.finished());
  EXPECT_TRUE(r.message.find(e.input) != std::string::npos || r.message.find(e.output) != std::string::npos)
      << r.message;
  expect_nothing_lost(e, f, input_before);
}

TEST(FailurePaths, EngineSaysWhyAndKeepsTheEarlierOutput) {
  for (const Failure& f : failures()) {
    SCOPED_TRACE(f.name);
    Env e;
    run_engine(e, f);
  }
}

TEST(FailurePaths, AFullDiskInMemoryKeepsTheEarlierOutput) {
  for (std::size_t limit : {std::size_t{0}, std::size_t{100}, std::size_t{5000}}) {
    SCOPED_TRACE(limit);
    MemoryFileSystem mem;
    mem.block_size = 256;
    mem.files["/d/Log.csv"] = log_text();
    mem.files["/d/log.kml"] = old_output;
    mem.fail_after_bytes = limit;
    const Settings settings;
    const HeaderLoad header = load_header(mem, "/d/Log.csv", settings);
    ASSERT_FALSE(header.problem.has_value());
    Selections sel = default_selections(header.info, settings, "/d/Log.csv");
    sel.type = OutputType::both;
    const RunReport r = run_conversion(mem, header.info, settings, sel);
    EXPECT_EQ(r.outcome, RunReport::Outcome::failed);
    EXPECT_NE(r.message.find("/d/log.kml"), std::string::npos) << r.message;
    EXPECT_EQ(mem.files["/d/log.kml"], old_output);
    EXPECT_EQ(mem.files.size(), 2u);
  }
}

TEST(FailurePaths, ACancelledRunKeepsTheEarlierOutput) {
  Env e;
  DiskFileSystem disk;
  disk.block_size = 4096;  // progress is reported about once per MiB; make the log big enough
  std::string big = log_text();
  while (big.size() < (3u << 20)) big += "x,1.5,2.5,3\r\n";
  spit(e.input, big);
  const Settings settings;
  const HeaderLoad header = load_header(disk, e.input, settings);
  ASSERT_FALSE(header.problem.has_value());
  Selections sel = default_selections(header.info, settings, e.input);
  // Both mode too: read once, with the path put aside in a scratch file.
  for (OutputType type : {sel.type, OutputType::both}) {
    SCOPED_TRACE(static_cast<int>(type));
    sel.type = type;
    const RunReport r = run_conversion(disk, header.info, settings, sel, [](const Progress&) { return false; });
    EXPECT_EQ(r.outcome, RunReport::Outcome::cancelled);
    EXPECT_EQ(slurp(e.output), old_output);
    EXPECT_EQ(e.temporaries(), std::vector<std::string>{});
  }
}

#ifdef GRIDPIN_CONVERT
struct Ran {
  int status = -1;
  std::string out, err;
};

Ran run_cli(const std::vector<std::string>& args) {
  char tmpl[] = "/tmp/gridpin-cli-XXXXXX";
  const std::string io = ::mkdtemp(tmpl);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (io + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> full = {GRIDPIN_CONVERT};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  Ran ran;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    ran.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&actions);
  ran.out = slurp(io + "/out");
  ran.err = slurp(io + "/err");
  fs::remove_all(io);
  return ran;
}

void run_command_line(Env& e, const Failure& f) {
  const std::string skip = f.sabotage(e);
  if (!skip.empty()) {
    std::cout << "[ SKIPPED  ] " << f.name << ": " << skip << "\n";
    return;
  }
  const std::string input_before = fs::is_regular_file(e.input) ? slurp(e.input) : std::string();
  const Ran r = run_cli({"--type", "both", "-o", e.output, e.input});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.err.find(e.input) != std::string::npos || r.err.find(e.output) != std::string::npos) << r.err;
  expect_nothing_lost(e, f, input_before);
}

TEST(FailurePaths, CommandLineExitsOneAndKeepsTheEarlierOutput) {
  for (const Failure& f : failures()) {
    if (!f.sabotage) continue;  // between the passes: only the engine can time that
    SCOPED_TRACE(f.name);
    Env e;
    run_command_line(e, f);
  }
}

TEST(FailurePaths, CommandLineRefusesAnInputWhoseKmlNameIsItself) {
  // Without ".csv" in its name the KML path is the input's own path.
  Env e;
  const std::string input = e.dir + "/track";
  spit(input, log_text());
  const Ran r = run_cli({input});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
  EXPECT_EQ(slurp(input), log_text());
  EXPECT_EQ(e.temporaries(), std::vector<std::string>{});
}
#endif

TEST(FailurePaths, UnreadableInput) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a mode 000 file";
  const Failure f{"input mode 000", [](Env& e) { ::chmod(e.input.c_str(), 0); return std::string(); }, {}};
  {
    Env e;
    run_engine(e, f);
  }
#ifdef GRIDPIN_CONVERT
  Env e;
  run_command_line(e, f);
#endif
}

}  // namespace
}  // namespace gridpin
