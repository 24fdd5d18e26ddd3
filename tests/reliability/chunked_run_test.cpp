// A run shared out among worker threads must give what the same pipeline
// gives inline, on the calling thread: the same bytes, counts, problem
// list, and the same outcome and message when the run fails or is
// cancelled. Each input runs in all three output types, inline and with
// workers on chunks down to one byte, so that every line end, every CR LF
// and every line longer than a chunk falls on a chunk edge. In both mode
// the path waits in memory, then in a scratch file once it grows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"

namespace gridpin {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string golden_case(const std::string& name) { return file_text(std::string(GRIDPIN_GOLDEN_CASES) + "/" + name); }
std::string hostile(const std::string& name) { return file_text(std::string(GRIDPIN_RELIABILITY_DATA) + "/" + name); }

// A logger export with no name field (every point is "Point N"), HDOP and
// point-of-interest fields, and the lines a chunk edge could get wrong.
std::string logger_log(int records, const std::string& eol) {
  std::string s = "\xEF\xBB\xBFINDEX,RCR,LAT,N/S,LON,E/W,HEIGHT,HDOP" + eol;
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    const std::string rcr = i % 3 == 0 ? "B" : i % 5 == 0 ? "TB" : "T";
    const std::string hdop = i % 11 == 0 ? "12.5" : "1." + std::to_string(i % 10);
    s += n + "," + rcr + ",51." + n + ",N,12.4" + n + "," + (i % 4 ? "E" : "W") + "," + n + ".5 m," + hdop + eol;
    if (i % 7 == 3) s += eol;  // an empty line
    if (i % 9 == 5) s += "1,2,3" + eol;  // too few fields
    if (i % 13 == 6) s += n + ",T,1,N,2,E,3,4,5,6" + eol;  // too many
    if (i % 17 == 8) s += n + ",B,\"52,1\",N,\"" + std::string(150, '4') + "\",E,7 m,1" + eol;  // longer than a chunk
  }
  return s;
}

// Line ends of every kind in one file, a U+FEFF that is not at the file's
// start, a line that is not UTF-8, and a last line without a line end.
std::string mixed_log() {
  return "lat,lon,rcr\r\n1,2,B\n3,4,T\r5,6,B\r\n\r\n\r\r\n\n7,8,B\r"
         "\xEF\xBB\xBF"
         "9,10,B\r\n11,12,\xE9\xFF\r\n13,14,B\n15,16,B,x\r17,18,B";
}

struct Input {
  std::string name;
  std::string csv;
  std::string settings;
  std::function<void(Selections&)> adjust;  // may be empty
};

std::vector<Input> inputs() {
  const std::string tuned = golden_case("tuned.ini");
  std::vector<Input> r;
  for (const char* name : {"icons.csv", "logger.csv", "places.csv", "quoting.csv"}) {
    r.push_back({name, golden_case(name), "", {}});
    r.push_back({std::string(name) + " with tuned.ini", golden_case(name), tuned, {}});
  }
  for (const char* name : {"nul_padded.csv", "numbers.csv", "windows1252.csv", "xml_markup.csv"})
    r.push_back({name, hostile(name), "", {}});
  r.push_back({"logger log, CR LF", logger_log(60, "\r\n"), "", {}});
  r.push_back({"logger log, CR, HDOP_MAX=2", logger_log(60, "\r"), "HDOP_MAX=2\r\n", {}});
  r.push_back({"logger log, LF, interval 3", logger_log(60, "\n"), "POI_INTERVAL=3\nPOI_TYPE=T\n", {}});
  r.push_back({"logger log, interval 3, named", logger_log(60, "\r\n"), "POI_INTERVAL=-3\r\nPOI_TYPE=\r\n",
               [](Selections& s) { s.NAME_COL = 0; }});
  r.push_back({"logger log, no description, interval 2", logger_log(40, "\r\n"), "POI_INTERVAL=2\r\n",
               [](Selections& s) { s.FIELDS.clear(); }});
  r.push_back({"mixed line ends", mixed_log(), "", {}});
  r.push_back({"mixed line ends, interval 3", mixed_log(), "POI_INTERVAL=3\r\n", {}});
  r.push_back({"header only, no line end", "lat,lon", "", {}});
  r.push_back({"header then empty lines", "lat,lon\r\n\r\n\r\n", "", {}});
  return r;
}

// What a run left behind, all of it compared at once.
struct Result {
  RunReport::Outcome outcome = RunReport::Outcome::failed;
  std::string message;
  std::string kml;
  std::vector<std::string> problems;
  count_t problem_count = 0, points = 0, tuples = 0;
  std::size_t files = 0;
  friend bool operator==(const Result&, const Result&) = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "outcome " << static_cast<int>(r.outcome) << " \"" << r.message << "\", " << r.kml.size()
            << " bytes, points " << r.points << ", tuples " << r.tuples << ", problems " << r.problem_count
            << ", files " << r.files;
}

const std::string input_path = "/logs/Track.csv", output_path = "/logs/track.kml";
const std::string old_output = "earlier output\r\n";

// Reads the input through a memory file system, with faults to inject:
// reading fails after `fail_read_after` bytes, and the file is another one
// from the `change_on_open`-th open on. Read as a file, at positions, by the
// threads, or when `positioned` is off as a stream, a chunk after the other.
class FaultyFileSystem final : public TextFileSystem {
 public:
  MemoryFileSystem memory;
  std::optional<std::size_t> fail_read_after;
  int change_on_open = 0;
  int opens = 0;
  bool positioned = true;

  Opened<TextReader> OpenTextFile(const std::string& path) override {
    ++opens;
    if (positioned && !fail_read_after && (change_on_open == 0 || opens < change_on_open))
      return memory.OpenTextFile(path);
    std::string text = memory.files.at(path);
    if (change_on_open && opens >= change_on_open) text += "1,2\r\n";
    Opened<TextReader> r;
    r.file = std::make_unique<TextReader>(
        std::make_unique<Source>(std::move(text), fail_read_after.value_or(std::size_t(-1)), positioned),
        memory.block_size);
    return r;
  }
  Opened<TextWriter> CreateTextFile(const std::string& path) override { return memory.CreateTextFile(path); }
  bool same_file(const std::string& a, const std::string& b) override { return memory.same_file(a, b); }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override { return memory.CreateScratchFile(output); }

 private:
  class Source final : public ByteSource {
   public:
    Source(std::string text, std::size_t fail_after, bool positioned)
        : text_(std::move(text)), fail_after_(fail_after), positioned_(positioned) {
      stamp_.size = text_.size();
    }
    bool positioned() const override { return positioned_; }
    std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n, FileFailure& failure) const override {
      if (at >= text_.size()) return 0;
      const std::size_t k = std::min<std::size_t>(n, text_.size() - static_cast<std::size_t>(at));
      if (at + k > fail_after_) {
        failure = this->failure();
        return -1;
      }
      std::memcpy(buf, text_.data() + at, k);
      return static_cast<std::ptrdiff_t>(k);
    }
    std::ptrdiff_t read(char* buf, std::size_t n) override {
      if (pos_ >= fail_after_ && pos_ < text_.size()) return -1;
      std::size_t k = std::min({n, text_.size() - pos_, fail_after_ - std::min(fail_after_, pos_)});
      std::memcpy(buf, text_.data() + pos_, k);
      pos_ += k;
      return static_cast<std::ptrdiff_t>(k);
    }
    FileFailure failure() const override { return {input_path, FileAction::reading, "Input/output error"}; }
    FileStamp stamp() const override { return stamp_; }

   private:
    std::string text_;
    std::size_t fail_after_;
    bool positioned_;
    std::size_t pos_ = 0;
    FileStamp stamp_;
  };
};

struct Faults {
  std::optional<std::size_t> fail_write_after;
  std::optional<std::size_t> fail_read_after;
  int change_on_open = 0;
  ProgressHook progress;
  bool stream = false;  // the input read as a stream, not at positions
};

Result convert(const Input& in, OutputType type, const RunTuning& tuning, std::size_t block_size,
               const Faults& faults = {}) {
  FaultyFileSystem fs;
  fs.memory.block_size = block_size;
  fs.memory.files[input_path] = in.csv;
  fs.memory.files[output_path] = old_output;
  fs.memory.files["/prog/setup.ini"] = in.settings;
  const Settings settings = read_settings(fs, "/prog/setup.ini");
  Result r;
  const HeaderLoad header = load_header(fs, input_path, settings);
  if (header.problem) {
    r.message = *header.problem;
    return r;
  }
  Selections sel = default_selections(header.info, settings, input_path);
  sel.type = type;
  if (in.adjust) in.adjust(sel);
  fs.memory.fail_after_bytes = faults.fail_write_after;
  fs.fail_read_after = faults.fail_read_after;
  fs.change_on_open = faults.change_on_open;
  fs.positioned = !faults.stream;
  fs.opens = 0;  // count the run's own opens
  const RunReport report = run_conversion(fs, header.info, settings, sel, faults.progress, tuning);
  r.outcome = report.outcome;
  r.message = report.message;
  r.kml = fs.memory.files[output_path];
  r.problems = report.problems;
  r.problem_count = report.problem_count;
  r.points = report.csv_line_count_p;
  r.tuples = report.csv_line_count_l;
  r.files = fs.memory.files.size();
  if (!report.finished()) {
    // How far a stopped run got before it noticed is not part of its outcome.
    r.points = r.tuples = r.problem_count = 0;
    r.problems.clear();
  }
  return r;
}

RunTuning inline_run() {
  RunTuning t;
  t.threads = 1;
  return t;
}

RunTuning chunked(std::size_t chunk_bytes, unsigned threads = 4) {
  RunTuning t;
  t.chunk_bytes = chunk_bytes;
  t.threads = threads;
  t.parallel_from = 0;
  return t;
}

std::vector<std::size_t> chunk_sizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 64; ++n) sizes.push_back(n);
  sizes.push_back(4096);
  return sizes;
}

constexpr OutputType all_types[] = {OutputType::points, OutputType::line, OutputType::both};

TEST(ChunkedRun, WritesWhatTheInlineRunWrites) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    for (OutputType type : all_types) {
      SCOPED_TRACE("type " + std::to_string(static_cast<int>(type)));
      const Result want = convert(in, type, inline_run(), 1 << 16);
      EXPECT_EQ(want.outcome, RunReport::Outcome::finished) << want.message;
      for (std::size_t chunk : chunk_sizes()) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        // Small reader blocks too, so chunks also end on block edges.
        const std::size_t block = chunk % 2 ? 16 + chunk % 7 : 1 << 16;
        const Result got = convert(in, type, chunked(chunk, chunk % 3 ? 4 : 2), block);
        EXPECT_EQ(got, want);
        if (got != want) break;  // the first chunk size that differs says enough
      }
    }
  }
}

TEST(ChunkedRun, ProblemListAcrossChunksStopsAt24) {
  std::string csv = "lat,lon\r\n";
  for (int i = 0; i < 100; ++i) csv += i % 3 ? "1,2\r\n" : "1\r\n";
  const Input in{"many faulty lines", csv, "", {}};
  for (OutputType type : all_types) {
    SCOPED_TRACE(static_cast<int>(type));
    const Result want = convert(in, type, inline_run(), 1 << 16);
    ASSERT_EQ(want.problems.size(), 25u);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(convert(in, type, chunked(chunk), 16), want);
    }
  }
}

TEST(ChunkedRun, FailsAndCancelsAsTheInlineRunDoes) {
  // Over 3 MiB, so that the run reports its progress a few times and a
  // cancel can come early or late.
  const Input big{"big logger log", logger_log(80000, "\r\n"), "", {}};
  ASSERT_GT(big.csv.size(), 3u << 20);
  const Input small{"logger log", logger_log(60, "\r\n"), "", {}};
  // Hardly any placemarks, so a full disk strikes while the path tuples
  // are put aside, the output still far from full.
  const Input few_points{"big logger log, few points", big.csv, "POI_INTERVAL=500\r\n", {}};
  // A full disk that strikes while the tuples put aside are copied in:
  // the placemarks and the tuples each fit, the two together do not.
  const std::string whole = convert(big, OutputType::both, inline_run(), 1 << 16).kml;
  const std::size_t path_at = whole.find("<LineString");
  ASSERT_NE(path_at, std::string::npos);
  const std::size_t path_bytes = whole.size() - path_at;
  const std::size_t full_in_append = path_at + path_bytes / 2;
  ASSERT_LT(path_bytes, full_in_append);
  struct Case {
    std::string name;
    const Input& in;
    Faults faults;
    RunReport::Outcome outcome;
  };
  using O = RunReport::Outcome;
  int calls = 0;
  const auto cancel_at = [&](int n) { return [&calls, n](const Progress&) { return ++calls < n; }; };
  const Case cases[] = {
      {"disk full at once", small, {0, {}, 0, {}}, O::failed},
      {"disk full after 100 bytes", small, {100, {}, 0, {}}, O::failed},
      {"disk full after 9000 bytes", small, {9000, {}, 0, {}}, O::failed},
      {"disk full mid-pass, big", big, {1 << 20, {}, 0, {}}, O::failed},
      {"disk full while the path is put aside", few_points, {1 << 20, {}, 0, {}}, O::failed},
      {"disk full while the path is copied in", big, {full_in_append, {}, 0, {}}, O::failed},
      {"read fails at the start", small, {{}, 10, 0, {}}, O::failed},
      {"read fails mid-pass", small, {{}, 2000, 0, {}}, O::failed},
      {"read fails mid-pass, big", big, {{}, 1500000, 0, {}}, O::failed},
      {"input changes while it is read", small, {{}, {}, 2, {}}, O::failed},
      {"input changes while it is read, big", big, {{}, {}, 2, {}}, O::failed},
      {"cancel at the first report", big, {{}, {}, 0, cancel_at(1)}, O::cancelled},
      {"cancel past half of the run",
       big,
       {{}, {}, 0, [](const Progress& p) { return p.fraction() < 0.5; }},
       O::cancelled},
      {"progress to the end", big, {{}, {}, 0, [](const Progress& p) { return p.fraction() <= 1; }}, O::finished},
  };
  for (const bool stream : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(stream ? "read as a stream" : "read at positions");
      Faults faults = c.faults;
      faults.stream = stream;
      calls = 0;
      const Result want = convert(c.in, OutputType::both, inline_run(), 1 << 16, faults);
      EXPECT_EQ(want.outcome, c.outcome) << want.message;
      // Tiny chunks only for the small log: each chunk is a hand-over.
      // The user knows of no scratch file: a full disk names the output.
      if (c.name.starts_with("disk full")) {
        EXPECT_EQ(want.message, "Cannot write " + output_path + ": No space left on device");
      }
      const std::vector<std::size_t> chunks =
          &c.in == &small ? std::vector<std::size_t>{5, 300, 32 << 10} : std::vector<std::size_t>{4096, 32 << 10};
      for (std::size_t chunk : chunks) {
        SCOPED_TRACE(chunk);
        calls = 0;
        const Result got = convert(c.in, OutputType::both, chunked(chunk), chunk == 5 ? 16 : 1 << 16, faults);
        EXPECT_EQ(got, want);
        if (got.outcome != RunReport::Outcome::finished) {
          EXPECT_EQ(got.kml, old_output);
          EXPECT_EQ(got.files, 3u);  // input, setup.ini, the earlier output: nothing new
        }
      }
    }
}

TEST(ChunkedRun, TheScratchFileIsHiddenBesideTheOutputWhileTheRunLasts) {
  using O = RunReport::Outcome;
  struct Case {
    std::string name;
    std::optional<std::size_t> fail_write_after;
    bool cancel;
    O outcome;
  };
  const Case cases[] = {
      {"finished", {}, false, O::finished},
      // The tuples go to the scratch file once a MiB of them waits: the
      // disk fills at its second MiB, while the file is there to be seen.
      {"disk full", 2 << 20, false, O::failed},
      {"cancelled", {}, true, O::cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    fs.files[input_path] = logger_log(120000, "\r\n");
    Settings settings;
    settings.poi_interval = 500;  // few placemarks: the disk fills with the path put aside
    const HeaderLoad header = load_header(fs, input_path, settings);
    ASSERT_FALSE(header.problem.has_value());
    Selections sel = default_selections(header.info, settings, input_path);
    sel.type = OutputType::both;
    fs.fail_after_bytes = c.fail_write_after;
    std::vector<std::string> seen;  // besides the input, at each progress report
    const auto look = [&](const Progress& p) {
      for (const auto& [path, text] : fs.files)
        if (path != input_path) seen.push_back(path);
      return !c.cancel || p.fraction() < 0.5;
    };
    const RunReport r = run_conversion(fs, header.info, settings, sel, look, chunked(32 << 10));
    EXPECT_EQ(r.outcome, c.outcome) << r.message;
    ASSERT_FALSE(seen.empty());
    for (const std::string& path : seen) EXPECT_TRUE(path.starts_with("/logs/.track.kml.part-")) << path;
    EXPECT_EQ(fs.files.size(), c.outcome == O::finished ? 2u : 1u);
  }
}

// The path put aside is copied in after the input is read; on a long path
// that takes a while of its own, so the progress goes on through the copy
// instead of resting at the end of the input, and a cancel still works.
TEST(ChunkedRun, ProgressGoesOnWhileThePathIsCopiedIn) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled during the copy" : "to the end");
    MemoryFileSystem fs;
    fs.files[input_path] = logger_log(120000, "\r\n");
    fs.files[output_path] = old_output;
    Settings settings;
    settings.poi_interval = 500;  // few placemarks, a long path
    const HeaderLoad header = load_header(fs, input_path, settings);
    ASSERT_FALSE(header.problem.has_value());
    Selections sel = default_selections(header.info, settings, input_path);
    sel.type = OutputType::both;
    RunTuning tuning = chunked(32 << 10);
    tuning.copy_step = 64 << 10;
    const std::uint64_t input_size = fs.files[input_path].size();
    std::vector<Progress> seen;
    const auto look = [&](const Progress& p) {
      seen.push_back(p);
      return !(cancel && p.bytes_done > input_size);
    };
    const RunReport r = run_conversion(fs, header.info, settings, sel, look, tuning);
    ASSERT_EQ(r.outcome, cancel ? RunReport::Outcome::cancelled : RunReport::Outcome::finished) << r.message;
    std::size_t copying = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].bytes_done > input_size) ++copying;
      if (i > 0) {
        EXPECT_LE(seen[i - 1].bytes_done, seen[i].bytes_done);
      }
    }
    if (cancel) {
      EXPECT_EQ(copying, 1u);
      EXPECT_EQ(fs.files[output_path], old_output);
    } else {
      EXPECT_GT(copying, 10u);
      EXPECT_DOUBLE_EQ(seen.back().fraction(), 1.0);
      // Reading showed a share of the whole run, not all of it.
      for (const Progress& p : seen) {
        if (p.bytes_done <= input_size) {
          EXPECT_LT(p.fraction(), 0.95);
        }
      }
    }
  }
}

}  // namespace
}  // namespace gridpin
