// Runs that cannot succeed, as one table of cases played out through every
// entry point that can stage them: the engine on files in memory, the engine
// on real files, and gridpin-convert. Each must not finish, must say what
// went wrong naming the file (gridpin-convert: exit status 1, the message
// on stderr, nothing on stdout), and must leave every file as it found it:
// the earlier output byte for byte, nothing new, no ".<name>.part-*"
// temporary. Cases this machine cannot stage (mode 000 as root, mounts
// without root) are reported as skipped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/kmz.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "process.h"

namespace gridpin {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// A log long enough that its KML outgrows a 64 KiB file system; with
// `records` 20000 its KMZ archive does too (deflating takes a KML to about
// a tenth).
std::string log_text(int records = 2000) {
  std::string s = "name,lat,lon,height\r\n";
  for (int i = 0; i < records; ++i) s += "p" + std::to_string(i) + ",52." + std::to_string(i) + ",4.3,12 m\r\n";
  return s;
}

// A log read in many chunks, with progress reported on the way.
std::string big_log_text(std::size_t size, const std::string& row) {
  std::string s = log_text();
  while (s.size() < size) s += row;
  return s;
}

const std::string old_output = "the earlier output\r\n";

// Every file of a case by name, with its bytes (or what it is, when it is
// not a regular file): what a failed run must leave as it found it.
using Snapshot = std::map<std::string, std::string>;

// The files that differ between two snapshots, appeared or went.
std::vector<std::string> changed(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) names.push_back(name);
  return names;
}

std::vector<std::string> temporaries(const Snapshot& files) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : files)
    if (name.find(".part-") != std::string::npos) found.push_back(name);
  return found;
}

// The files of one case as a run sees them, in memory or in a folder, so
// that a change made while the run goes on is written once for both.
class Files {
 public:
  virtual ~Files() = default;
  virtual void remove(const std::string& name) = 0;
  virtual void halve(const std::string& name) = 0;
  virtual void append(const std::string& name, const std::string& text) = 0;
  // The same number of bytes, other text.
  virtual void rewrite(const std::string& name) = 0;
  // The same, with the modification time put back as it was (rsync -t
  // --inplace, touch -d).
  virtual void rewrite_keeping_time(const std::string& name) = 0;
  // Another file put in its place, by a rename over it.
  virtual void replace(const std::string& name) = 0;
  // A folder and everything in it.
  virtual void remove_folder(const std::string& name) = 0;
  virtual Snapshot snapshot() const = 0;
};

// A case's files on disk, by name relative to the case's folder (as
// gridpin-convert, started in that folder, is told them) or absolute.
struct Folder final : Files {
  test::TempDir dir;
  std::string input;
  // Where the earlier output lies, and the -o given, if any.
  std::string earlier = "track.kml";
  std::optional<std::string> output;
  std::vector<std::string> mounts;
  // The case is run for an archive: an output the case names ends in .kmz,
  // as gridpin-convert wants an archive's name to.
  bool archive = false;

  Folder(const std::string& name, const std::string& csv) : input(name) {
    spit(at(input), csv);
    spit(at(earlier), old_output);
  }

  ~Folder() override {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir.path, ec))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }

  fs::path at(const std::string& name) const { return dir.path / name; }
  std::string named(const std::string& stem) const { return stem + (archive ? ".kmz" : ".kml"); }

  // A small tmpfs as the output folder "out", holding the earlier output;
  // empty text when the machine allows it, else why not.
  std::string mount_output_folder(const std::string& options, bool read_only) {
    const fs::path out = at("out");
    fs::create_directory(out);
    if (::mount("tmpfs", out.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return "cannot mount a tmpfs here: " + std::string(std::strerror(errno));
    mounts.push_back(out.string());
    earlier = named("out/track");
    output = earlier;
    spit(at(earlier), old_output);
    if (read_only && ::mount("tmpfs", out.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) != 0)
      return "cannot remount read-only: " + std::string(std::strerror(errno));
    return {};
  }

  void remove(const std::string& name) override { fs::remove(at(name)); }
  void halve(const std::string& name) override { fs::resize_file(at(name), fs::file_size(at(name)) / 2); }
  void append(const std::string& name, const std::string& text) override { spit(at(name), slurp(at(name)) + text); }
  void rewrite(const std::string& name) override {
    std::string text = slurp(at(name));
    std::replace(text.begin(), text.end(), '5', '6');
    spit(at(name), text);
  }
  void replace(const std::string& name) override {
    spit(at(name + ".new"), slurp(at(name)));
    fs::rename(at(name + ".new"), at(name));
  }
  void remove_folder(const std::string& name) override { fs::remove_all(at(name)); }
  void rewrite_keeping_time(const std::string& name) override {
    struct stat st {};
    ::stat(at(name).c_str(), &st);
    rewrite(name);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, at(name).c_str(), times, 0);
  }
  Snapshot snapshot() const override {
    Snapshot files;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir.path, ec)) {
      const std::string name = fs::relative(e.path(), dir.path).string();
      const fs::file_status st = e.symlink_status();
      if (fs::is_symlink(st))
        files[name] = "(link to " + fs::read_symlink(e.path()).string() + ")";
      else if (fs::is_directory(st))
        files[name] = "(folder)";
      else if (!fs::is_regular_file(st))
        files[name] = "(not a regular file)";
      else if (::access(e.path().c_str(), R_OK) != 0)
        files[name] = "(unreadable)";
      else
        files[name] = slurp(e.path());
    }
    return files;
  }
};

// A case's files in memory, in the folder "/in".
struct Memory final : Files {
  MemoryFileSystem fs;
  std::string input;
  std::optional<std::string> output;  // the output chosen, if not the usual one

  Memory(const std::string& name, const std::string& csv) : input(name) {
    fs.files[at(input)] = csv;
    fs.files[at("track.kml")] = old_output;
  }
  static std::string at(const std::string& name) { return "/in/" + name; }
  void remove(const std::string& name) override { fs.files.erase(at(name)); }
  void halve(const std::string& name) override { fs.files[at(name)].resize(fs.files[at(name)].size() / 2); }
  void append(const std::string& name, const std::string& text) override { fs.files[at(name)] += text; }
  void rewrite(const std::string& name) override {
    std::string& text = fs.files[at(name)];
    std::replace(text.begin(), text.end(), '5', '6');
  }
  void rewrite_keeping_time(const std::string& name) override { rewrite(name); }
  // A memory file has no identity apart from its bytes.
  void replace(const std::string& name) override { append(name, "late,1.5,2.5,3 m\r\n"); }
  void remove_folder(const std::string& name) override {
    const std::string prefix = at(name) + "/";
    for (auto it = fs.files.begin(); it != fs.files.end();)
      it = it->first.rfind(prefix, 0) == 0 ? fs.files.erase(it) : std::next(it);
  }
  Snapshot snapshot() const override { return fs.files; }
};

// Passes everything to another file system, with a hook before each open
// of a file for reading: the run opens the input a second time, after its
// read, to see that it did not change meanwhile.
class HookedFileSystem final : public TextFileSystem {
 public:
  explicit HookedFileSystem(TextFileSystem& inner) : inner_(inner) {}
  std::function<void(int)> before_open;
  Opened<TextReader> OpenTextFile(const std::string& path) override {
    if (before_open) before_open(++opens_);
    return inner_.OpenTextFile(path);
  }
  Opened<TextWriter> CreateTextFile(const std::string& path) override { return inner_.CreateTextFile(path); }
  bool same_file(const std::string& a, const std::string& b) override { return inner_.same_file(a, b); }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override { return inner_.CreateScratchFile(output); }
  Opened<PositionedSink> CreateBinaryFile(const std::string& path) override { return inner_.CreateBinaryFile(path); }
  Opened<ByteSource> OpenBinaryFile(const std::string& path) override { return inner_.OpenBinaryFile(path); }

 private:
  TextFileSystem& inner_;
  int opens_ = 0;
};

// The entry points a case runs through.
enum Via : unsigned { memory = 1, disk = 2, command_line = 4 };

struct Case {
  std::string name;
  unsigned via = 0;
  // Each case runs in each of these modes; every mode reads the input once
  // and opens it again after the read.
  std::vector<OutputType> types = {OutputType::points, OutputType::both};
  std::string csv = log_text();
  std::string input = "track.csv";
  // Spoil the run, after the header is read (the window reads it when
  // the file is chosen, long before the run).
  std::function<void(Memory&)> in_memory{};
  // For the disk engine and gridpin-convert; gives the reason to skip
  // when this machine cannot.
  std::function<std::string(Folder&)> on_disk{};
  // Done to the files just before the second open of the input (engines
  // only: nothing else can time it).
  std::function<void(Files&)> after_the_read{};
  ProgressHook progress{};  // engines only
  std::vector<std::string> options{};  // gridpin-convert only
  // What the run must end as, when more than "not finished" is known.
  std::optional<RunReport::Outcome> outcome{};
  // Part of the message, "{in}" and "{out}" standing for the files as the
  // entry point was told them; the engine's whole message when `whole`.
  std::string says{};
  bool whole = false;
  // Which side of the run failed, as the report's value says it (engines).
  std::optional<RunReport::Failure::Side> side{};
  // A case of the output's target: it runs for a KMZ archive too (gridpin-
  // convert --kmz), which must be refused the same way, in the same words.
  bool also_as_archive = false;
  // The output is refused before any record is read: with an input large
  // enough, the progress hook is never called (engines).
  bool before_any_record = false;
  // after_the_read changes more than the input (the output's folder goes):
  // the run must leave the files as they are after that change.
  bool changes_the_folder = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string fill(std::string text, const std::string& in, const std::string& out) {
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}})
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), path);
  return text;
}

const char* type_name(OutputType type) {
  return type == OutputType::points ? "points" : type == OutputType::line ? "line" : "both";
}

// What every entry point must leave: the files as the run found them.
void expect_nothing_lost(const Snapshot& found, const Snapshot& left, const std::string& earlier) {
  if (found.count(earlier)) {
    EXPECT_EQ(left.count(earlier) ? left.at(earlier) : "(gone)", found.at(earlier)) << earlier;
  }
  EXPECT_EQ(changed(found, left), std::vector<std::string>{});
  EXPECT_EQ(temporaries(left), std::vector<std::string>{});
}

void expect_engine_report(const Case& c, const RunReport& r, const std::string& in, const std::string& out) {
  EXPECT_FALSE(r.finished());
  if (c.outcome) {
    EXPECT_EQ(r.outcome, *c.outcome) << r.message;
  }
  if (c.side) {
    EXPECT_EQ(r.failure.side, *c.side) << r.message;
  }
  if (r.failure.side == RunReport::Failure::Side::output) {
    EXPECT_EQ(r.failure.file.message(), r.message);
  }
  if (c.outcome != RunReport::Outcome::cancelled) {
    EXPECT_TRUE(r.message.find(in) != std::string::npos || r.message.find(out) != std::string::npos) << r.message;
  }
  if (c.whole) {
    EXPECT_EQ(r.message, fill(c.says, in, out));
  } else {
    EXPECT_NE(r.message.find(fill(c.says, in, out)), std::string::npos) << r.message;
  }
}

// The engine as the window drives it: settings as start-up leaves them,
// the header read when the file is chosen, then the run.
// `input` is the input's name in snapshots of `place`.
RunReport run_engine(TextFileSystem& files, Files& place, const Case& c, OutputType type, bool archive,
                     const std::string& in, const std::string& input, const std::optional<std::string>& out,
                     Snapshot& found, const std::function<void()>& spoil) {
  HookedFileSystem hooked(files);
  const Settings settings = apply_settings_text("");
  const HeaderLoad header = load_header(files, in, settings);
  EXPECT_FALSE(header.problem.has_value()) << header.problem.value_or("");
  spoil();
  Selections sel = default_selections(header.info, settings, in);
  sel.type = type;
  sel.kmz = archive;
  if (out) sel.output_path = *out;
  found = place.snapshot();
  hooked.before_open = [&](int open) {
    // Open 1 is the run's read, open 2 its check that the input did not
    // change meanwhile.
    if (open == 2 && c.after_the_read) {
      // What the run must leave is now the input as changed; the run's
      // own scratch file, which exists at this point, must still go.
      c.after_the_read(place);
      const Snapshot now = place.snapshot();
      if (c.changes_the_folder) {
        found = now;
      } else if (now.count(input)) {
        found[input] = now.at(input);
      } else {
        found.erase(input);
      }
    }
  };
  int reports = 0;
  const ProgressHook progress = [&](const Progress& p) {
    ++reports;
    return !c.progress || c.progress(p);
  };
  const RunReport r = run_conversion(hooked, header.info, settings, sel, progress);
  if (c.before_any_record) {
    EXPECT_EQ(reports, 0) << "the output was refused only after records were read";
  }
  return r;
}

// The output a run is told of, or else the one it picks beside the input.
std::string output_of(const std::string& input, const std::optional<std::string>& output, bool archive) {
  if (output) return *output;
  const std::size_t dot = input.rfind(".csv");
  return (dot == std::string::npos ? input : input.substr(0, dot)) + (archive ? ".kmz" : ".kml");
}

void through_memory(const Case& c, OutputType type, bool archive) {
  Memory m(c.input, c.csv);
  const std::string in = Memory::at(m.input);
  std::optional<std::string> out;
  Snapshot found;
  const RunReport r = run_engine(m.fs, m, c, type, archive, in, in, out, found, [&] {
    if (c.in_memory) c.in_memory(m);
    if (m.output) out = Memory::at(*m.output);
  });
  expect_engine_report(c, r, in, Memory::at(output_of(m.input, m.output, archive)));
  expect_nothing_lost(found, m.snapshot(), Memory::at("track.kml"));
}

bool through_disk(const Case& c, OutputType type, bool archive, std::string& skip) {
  Folder f(c.input, c.csv);
  f.archive = archive;
  DiskFileSystem files;
  files.block_size = 4096;  // progress is reported about once per MiB of the input
  bool staged = true;
  // The header is read before the case is staged, as the window does.
  const std::string in = f.at(f.input).string();
  Snapshot found;
  std::optional<std::string> out;
  const RunReport r = run_engine(files, f, c, type, archive, in, f.input, out, found, [&] {
    if (c.on_disk) staged = (skip = c.on_disk(f)).empty();
    if (f.output) out = f.at(*f.output).string();
  });
  if (!staged) return false;
  expect_engine_report(c, r, in, f.at(output_of(f.input, f.output, archive)).string());
  expect_nothing_lost(found, f.snapshot(), f.earlier);
  return true;
}

#ifdef GRIDPIN_CONVERT
bool through_command_line(const Case& c, OutputType type, bool archive, std::string& skip) {
  Folder f(c.input, c.csv);
  f.archive = archive;
  if (c.on_disk && !(skip = c.on_disk(f)).empty()) return false;
  std::vector<std::string> args = c.options;
  if (type != OutputType::points) args.insert(args.end(), {"--type", type_name(type)});
  if (archive) args.push_back("--kmz");
  if (f.output) args.insert(args.end(), {"-o", *f.output});
  args.push_back(f.input);
  const Snapshot found = f.snapshot();
  const test::Ran r = test::run_program(GRIDPIN_CONVERT, args, f.dir.path);
  const std::string out = output_of(f.input, f.output, archive);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.find(f.input) != std::string::npos || r.err.find(out) != std::string::npos) << r.err;
  EXPECT_NE(r.err.find(fill(c.says, f.input, out)), std::string::npos) << r.err;
  expect_nothing_lost(found, f.snapshot(), f.earlier);
  return true;
}
#endif

std::vector<Case> cases() {
  const bool root = ::geteuid() == 0;
  const std::string replaces_itself = "the KML file would replace the CSV file itself";
  using Side = RunReport::Failure::Side;
  // Read in many blocks, with progress reported on the way, by a run that
  // looks at its output only after the records.
  const std::string large = big_log_text(3u << 20, "x,1.5,2.5,3 m\r\n");
  std::vector<Case> all = {
      {.name = "input missing",
       .via = memory | disk | command_line,
       .in_memory = [](Memory& m) { m.remove("track.csv"); },
       .on_disk =
           [](Folder& f) {
             f.remove(f.input);
             return std::string();
           },
       .outcome = RunReport::Outcome::failed,
       .says = "Cannot open {in} for reading: No such file or directory",
       .whole = true,
       .side = Side::input},
      {.name = "input is a folder",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.remove(f.input);
             fs::create_directory(f.at(f.input));
             return std::string();
           },
       .says = "Cannot open {in} for reading: it is a folder, not a file",
       .side = Side::input},
      // A FIFO cannot be read twice.
      {.name = "input is a FIFO",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.remove(f.input);
             return ::mkfifo(f.at(f.input).c_str(), 0644) == 0 ? std::string() : std::string("mkfifo failed");
           },
       .says = "Cannot open {in} for reading: it is not a regular file"},
      {.name = "input mode 000",
       .via = disk | command_line,
       .on_disk =
           [root](Folder& f) {
             if (root) return std::string("root reads a mode 000 file");
             ::chmod(f.at(f.input).c_str(), 0);
             return std::string();
           }},
      // Every mode looks at the input once more after its read.
      {.name = "input removed while it is converted",
       .via = memory | disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .after_the_read = [](Files& files) { files.remove("track.csv"); }},
      {.name = "input truncated while it is converted",
       .via = memory | disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .after_the_read = [](Files& files) { files.halve("track.csv"); },
       .says = "{in} changed during the conversion. Try again once it is complete.",
       .side = Side::input},
      {.name = "input appended to while it is converted",
       .via = memory | disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .after_the_read = [](Files& files) { files.append("track.csv", "late,1.5,2.5,3 m\r\n"); },
       .says = "{in} changed during the conversion. Try again once it is complete."},
      {.name = "input rewritten while it is converted",
       .via = memory | disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .after_the_read = [](Files& files) { files.rewrite("track.csv"); },
       .says = "{in} changed during the conversion. Try again once it is complete."},
      {.name = "input replaced by another file while it is converted",
       .via = memory | disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .after_the_read = [](Files& files) { files.replace("track.csv"); },
       .says = "{in} changed during the conversion. Try again once it is complete.",
       .side = Side::input},
      {.name = "output folder removed while it is converted",
       .via = disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .on_disk =
           [](Folder& f) {
             fs::create_directory(f.at("out"));
             f.output = "out/track.kml";
             return std::string();
           },
       .after_the_read = [](Files& files) { files.remove_folder("out"); },
       .says = "{out}",
       .side = Side::output,
       .also_as_archive = true,
       .changes_the_folder = true},
      {.name = "input rewritten with its modification time put back",
       .via = memory | disk,
       .types = {OutputType::points, OutputType::line, OutputType::both},
       .after_the_read = [](Files& files) { files.rewrite_keeping_time("track.csv"); },
       .says = "{in} changed during the conversion. Try again once it is complete.",
       .side = Side::input},
      {.name = "empty input", .via = command_line, .csv = "", .says = "{in} is empty: no header line"},
      {.name = "no latitude recognised",
       .via = command_line,
       .csv = "A,B\r\n1,2\r\n",
       .says = "{in}: no latitude or longitude field was recognised; name them with --lat and --lon"},
      {.name = "latitude deselected",
       .via = command_line,
       .options = {"--lat", ""},
       .says = "the latitude field was deselected (--lat '')"},
      {.name = "output folder missing",
       .via = disk | command_line,
       .csv = large,
       .on_disk =
           [](Folder& f) {
             f.output = f.named("no/such/out");
             return std::string();
           },
       .says = "Cannot open {out} for writing: its folder ",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output folder read-only",
       .via = disk | command_line,
       .csv = large,
       .on_disk =
           [root](Folder& f) {
             if (root) return f.mount_output_folder("size=1m", true);
             ::chmod(f.dir.path.c_str(), 0555);
             return std::string();
           },
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output onto a device",
       .via = disk | command_line,
       .csv = large,
       .on_disk =
           [](Folder& f) {
             f.output = "/dev/null";
             return std::string();
           },
       .says = "Cannot open /dev/null for writing: it is not a regular file",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output onto a full device",
       .via = disk | command_line,
       .csv = large,
       .on_disk =
           [](Folder& f) {
             f.output = "/dev/full";
             return std::string();
           },
       .says = "Cannot open /dev/full for writing: it is not a regular file",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output onto a FIFO",
       .via = disk | command_line,
       .csv = large,
       .on_disk =
           [](Folder& f) {
             f.output = f.named("pipe");
             return ::mkfifo(f.at(*f.output).c_str(), 0644) == 0 ? std::string() : std::string("mkfifo failed");
           },
       .says = "Cannot open {out} for writing: it is not a regular file",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "disk full",
       .via = disk | command_line,
       .csv = log_text(20000),
       .on_disk = [](Folder& f) { return f.mount_output_folder("size=64k", false); },
       .side = Side::output,
       .also_as_archive = true},
      {.name = "disk full, input large enough to be read once in chunks",
       .via = disk | command_line,
       .csv = big_log_text(2u << 20, "x,1.5,2.5,3 m\r\n"),
       .on_disk = [](Folder& f) { return f.mount_output_folder("size=64k", false); }},
      {.name = "disk full within the first record",
       .via = memory,
       .types = {OutputType::points},
       .csv = "LAT,LON\r\n33." + std::string(98, '3') + ",4\r\n",
       .in_memory = [](Memory& m) { m.fs.fail_after_bytes = 120; },
       .outcome = RunReport::Outcome::failed,
       .says = "Cannot write {out}: No space left on device",
       .whole = true,
       .side = Side::output},
      {.name = "output is the input",
       .via = memory | disk | command_line,
       .in_memory = [](Memory& m) { m.output = m.input; },
       .on_disk =
           [](Folder& f) {
             f.output = f.input;
             return std::string();
           },
       .says = replaces_itself,
       .side = Side::none,
       .also_as_archive = true},
      {.name = "output is the input through a symlink",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.output = f.named("link");
             fs::create_symlink(f.at(f.input), f.at(*f.output));
             return std::string();
           },
       .says = replaces_itself},
      {.name = "output is the input through a hard link",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.output = f.named("hard");
             fs::create_hard_link(f.at(f.input), f.at(*f.output));
             return std::string();
           },
       .says = replaces_itself},
      // Outputs that are links: the run writes what the link leads to, so
      // it refuses as that file would be refused, and the link stays.
      {.name = "output a link to a device",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.output = f.named("null");
             fs::create_symlink("/dev/null", f.at(*f.output));
             return std::string();
           },
       .says = "Cannot open {out} for writing: it leads to /dev/null, which is not a regular file (a device, a pipe "
               "or an open stream); to write to standard output, use -o -",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output the program's standard output by name",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.output = "/dev/stdout";
             return std::string();
           },
       .says = "Cannot open /dev/stdout for writing: it leads to /proc/self/fd/1, which is not a regular file",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output a link whose target's folder is missing",
       .via = disk | command_line,
       .on_disk =
           [](Folder& f) {
             f.output = f.named("dangling");
             fs::create_symlink("no/such/track.kml", f.at(*f.output));
             return std::string();
           },
       .says = "no/such/track.kml, whose folder",
       .side = Side::output,
       .also_as_archive = true,
       .before_any_record = true},
      {.name = "output a link into a read-only folder",
       .via = disk | command_line,
       .on_disk =
           [root](Folder& f) {
             std::string why;
             if (root) {
               why = f.mount_output_folder("size=1m", true);
             } else {
               fs::create_directory(f.at("out"));
               f.earlier = "out/track.kml";
               spit(f.at(f.earlier), old_output);
               ::chmod(f.at("out").c_str(), 0555);
             }
             f.output = f.named("link");
             fs::create_symlink("out/track.kml", f.at(*f.output));
             return why;
           },
       .side = Side::output,
       .also_as_archive = true},
      {.name = "input through a link to the output's target",
       .via = disk | command_line,
       .input = "link.csv",
       .on_disk =
           [](Folder& f) {
             // The log itself lies in data.csv; the output is a link to it too.
             fs::rename(f.at(f.input), f.at("data.csv"));
             fs::create_symlink("data.csv", f.at(f.input));
             f.output = f.named("out");
             fs::create_symlink("data.csv", f.at(*f.output));
             return std::string();
           },
       .says = replaces_itself},
      {.name = "cancelled",
       .via = memory | disk,
       .csv = big_log_text(3u << 20, "x,1.5,2.5,3\r\n"),
       .progress = [](const Progress&) { return false; },
       .outcome = RunReport::Outcome::cancelled,
       .says = "Conversion cancelled",
       .whole = true,
       .side = Side::none},
  };
  // However early the disk fills, during the scratch file or the output.
  for (std::size_t limit : {std::size_t{0}, std::size_t{100}, std::size_t{5000}})
    all.push_back({.name = "disk full after " + std::to_string(limit) + " bytes",
                   .via = memory,
                   .in_memory =
                       [limit](Memory& m) {
                         m.fs.block_size = 256;
                         m.fs.fail_after_bytes = limit;
                       },
                   .outcome = RunReport::Outcome::failed,
                   .says = "{out}",
                   .side = Side::output,
                   .also_as_archive = true});
  return all;
}

class FailurePaths : public ::testing::TestWithParam<Case> {};

TEST_P(FailurePaths, SaysWhyAndKeepsTheEarlierOutput) {
  const Case& c = GetParam();
  std::string skip;
  std::vector<bool> forms{false};
  if (c.also_as_archive && kmz_available()) forms.push_back(true);
  for (const bool archive : forms) {
    SCOPED_TRACE(archive ? "KMZ" : "KML");
    for (OutputType type : c.types) {
      SCOPED_TRACE(type_name(type));
      if (c.via & memory) {
        SCOPED_TRACE("engine in memory");
        through_memory(c, type, archive);
      }
      if (c.via & disk) {
        SCOPED_TRACE("engine on disk");
        if (!through_disk(c, type, archive, skip)) GTEST_SKIP() << skip;
      }
#ifdef GRIDPIN_CONVERT
      if (c.via & command_line) {
        SCOPED_TRACE("gridpin-convert");
        if (!through_command_line(c, type, archive, skip)) GTEST_SKIP() << skip;
      }
#endif
    }
  }
}

std::string test_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Conversion, FailurePaths, ::testing::ValuesIn(cases()), test_name);

}  // namespace
}  // namespace gridpin
