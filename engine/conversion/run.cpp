#include "gridpin/run.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "gridpin/paths.h"
#include "gridpin/normaliser.h"
#include "gridpin/kml_writer.h"
#include "gridpin/number.h"
#include "gridpin/file_system.h"

namespace gridpin {

double Progress::fraction() const {
  if (passes <= 0) return 1;
  double in_pass = bytes_total ? static_cast<double>(bytes_done) / static_cast<double>(bytes_total) : 1;
  if (in_pass > 1) in_pass = 1;
  return (static_cast<double>(pass - 1) + in_pass) / passes;
}

std::string RunReport::processed_text() const {
  std::string s = "Processed ";
  append_integer(s, processed());
  s += " records";
  return s;
}

std::string RunReport::finished_text() const { return "Finished!\r\n\r\n" + processed_text(); }

std::string RunReport::problem_text() const {
  std::string s;
  for (const std::string& p : problems) {
    s += p;
    s += "\r\n";
  }
  return s;
}

namespace {

constexpr std::uint64_t progress_step = 1 << 20;

// `both`: one read of the file gives the placemarks and the path tuples.
enum class PassKind { points, path, both };

// The cores this process may run on: hardware_concurrency counts every core
// of the machine, also those a taskset or a container keeps it off, where
// more workers than cores only take turns.
unsigned usable_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// One chunk of a pass in flight: its raw lines, and what a worker made of
// them. Everything that depends on the records before the chunk (line
// numbers, point numbers, the both-mode interval) is left to the join.
struct Chunk {
  std::string input;
  KmlChunk out;
  KmlChunk path;  // the tuples, when one read gives both
  count_t path_written = 0;
  // Both mode with an interval other than 1: every fitting record is turned
  // into its point, and the join keeps those the interval offers. Which ones
  // those are depends on the fitting records before the chunk; what each
  // point looks like does not.
  struct Offer {
    std::size_t end;  // of the placemark in out.text
    count_t record;   // the fitting record it came from, within the chunk
  };
  std::vector<Offer> offers;
  count_t lines = 0;
  count_t records = 0;  // with the right number of fields
  count_t written = 0;  // placemarks or tuples
  count_t problems = 0;
  std::vector<count_t> problem_lines;  // within the chunk, the first max_problem_lines
  bool done = false;
};

// Output text this large is let go after its chunk is joined: a huge line
// does not keep its memory for the rest of the run.
constexpr std::size_t keep_capacity = 4 << 20;

// The path tuples put aside go to the scratch file, and come back from
// it, in pieces this large.
constexpr std::size_t scratch_block = 1 << 20;

class Run {
 public:
  Run(ConversionState& state, const Selections& sel, const ProgressHook& progress, const RunTuning& tuning,
      RunReport& report)
      : state_(state), sel_(sel), progress_(progress), tuning_(tuning), report_(report) {}

  void go();

 private:
  bool refuse(std::string message) {
    report_.outcome = RunReport::Outcome::refused;
    report_.message = std::move(message);
    return false;
  }
  bool fail(std::string message) {
    report_.outcome = RunReport::Outcome::failed;
    report_.message = std::move(message);
    return false;
  }
  bool check_selections();
  bool open_input(std::unique_ptr<TextReader>& file_ro);
  // 0 when the pass is to be made on the calling thread. `both`: for one
  // read that does the work of two passes.
  unsigned worker_count(const TextReader& file_ro, bool both = false) const;
  bool pass(PassKind kind, TextReader& file_ro, KmlWriter& kml, TextWriter& file_kml, int number, int passes);
  // Empty when no worker thread could be started: nothing was read yet.
  std::optional<bool> chunked_pass(PassKind kind, TextReader& file_ro, TextWriter& file_kml, int number,
                                   int passes, unsigned threads);
  // Both mode in one read; empty as for chunked_pass.
  std::optional<bool> single_read(std::unique_ptr<TextReader>& file_ro, KmlWriter& kml, TextWriter& file_kml,
                                  unsigned threads);
  void put_aside(std::string_view tuples);
  bool flush_aside();
  bool append_aside(TextWriter& file_kml);
  void convert_chunk(PassKind kind, Chunk& c, KmlWriter& kml, KmlWriter& path_kml, LineSplitter& lines,
                     std::string& record) const;
  void join_chunk(PassKind kind, Chunk& c, TextWriter& file_kml, count_t& line_base, count_t& record_base);
  void write_number(TextWriter& file_kml, count_t n);
  count_t interval() const {
    // Both mode thins the points: only every poi_interval-th fitting record
    // is offered. 0 acts as 1, a negative interval as its absolute value.
    return sel_.type == OutputType::both ? std::max<count_t>(1, std::abs(state_.poi_interval)) : 1;
  }
  void problem(std::uint64_t line_number);

  ConversionState& state_;
  const Selections& sel_;
  const ProgressHook& progress_;
  const RunTuning& tuning_;
  RunReport& report_;
  std::string number_;
  bool cancelled_ = false;
  bool report_problems_ = true;
  FileStamp first_stamp_;
  bool have_stamp_ = false;
  // In a single read of both mode: where the path tuples wait, in file
  // order, until the placemarks are all written.
  std::unique_ptr<ScratchFile> aside_;
  std::string aside_buffer_;
  bool aside_failed_ = false;
};

bool Run::check_selections() {
  if (sel_.Text1.empty() || sel_.Text1 == prompt_text) return refuse("Please select a CSV file");
  auto selected = [&](position_t p) { return p >= 0 && p < state_.header_item_count; };
  if (!selected(sel_.LAT_COL) || !selected(sel_.LON_COL))
    return refuse("Please select the latitude and longitude fields before converting.");
  report_.input_path = sel_.Text1;
  report_.output_path = sel_.output_path.empty() ? output_path_for(sel_.Text1) : sel_.output_path;
  if (state_.fso->same_file(report_.input_path, report_.output_path))
    return refuse("Cannot convert " + report_.input_path + ": the KML file would replace the CSV file itself (" +
                  report_.output_path + "). Rename the CSV file so that its name ends in .csv, or choose another "
                  "output file.");
  return true;
}

bool Run::open_input(std::unique_ptr<TextReader>& file_ro) {
  Opened<TextReader> opened = state_.fso->OpenTextFile(sel_.Text1);
  if (!opened) return fail(opened.error);
  file_ro = std::move(opened.file);
  // The path pass reads the file again; it must be the file the point pass read.
  if (have_stamp_ && !(file_ro->stamp() == first_stamp_))
    return fail(sel_.Text1 + " changed during the conversion. Try again once it is complete.");
  first_stamp_ = file_ro->stamp();
  have_stamp_ = true;
  // The header line was analysed when the file was chosen; here it is skipped.
  if (!file_ro->AtEndOfStream()) file_ro->ReadLine();
  if (file_ro->failed()) return fail(file_ro->error());
  return true;
}

void Run::problem(std::uint64_t line_number) {
  ++report_.problem_count;
  if (report_.problem_count <= max_problem_lines) {
    std::string s = "Item count problem on line #";
    append_integer(s, static_cast<std::int64_t>(line_number));
    report_.problems.push_back(std::move(s));
  }
}

unsigned Run::worker_count(const TextReader& file_ro, bool both) const {
  unsigned threads = tuning_.threads;
  if (threads == 0) {
    // Each chunk of one read in both mode carries the work of two passes,
    // so more workers still gain; where the cores allow, one is left to
    // the reading thread, which then has more to join and write.
    const unsigned cores = usable_cores();
    threads = !both || cores <= max_run_threads ? std::min(cores, max_run_threads)
                                                : std::min(cores - 1, 2 * max_run_threads);
  }
  return threads > 1 && file_ro.stamp().size >= tuning_.parallel_from ? threads : 0;
}

bool Run::pass(PassKind kind, TextReader& file_ro, KmlWriter& kml, TextWriter& file_kml, int number, int passes) {
  if (unsigned threads = worker_count(file_ro))
    if (std::optional<bool> done = chunked_pass(kind, file_ro, file_kml, number, passes, threads)) return *done;

  const count_t fields_wanted = state_.header_item_count;
  const count_t interval = this->interval();
  count_t record_index = 0;
  std::string record;
  std::uint64_t next_report = progress_step;
  Progress progress{number, passes, 0, file_ro.stamp().size};

  while (!file_ro.AtEndOfStream()) {
    std::string_view line = file_ro.ReadLine();
    if (file_ro.bytes_read() >= next_report) {
      next_report = file_ro.bytes_read() + progress_step;
      if (file_kml.failed()) break;
      progress.bytes_done = file_ro.bytes_read();
      if (progress_ && !progress_(progress)) {
        cancelled_ = true;
        return false;
      }
    }
    if (line.empty()) continue;
    if (fix_csv_data(line, fields_wanted, record) != fields_wanted) {
      // Each faulty line is reported once per run, by the first pass.
      if (report_problems_) problem(file_ro.line_number());
      continue;
    }
    if (kind == PassKind::points) {
      if (record_index % interval == 0 && kml.process_csv_point(record)) ++state_.csv_line_count_p;
      ++record_index;
    } else if (kml.process_csv_line(record)) {
      ++state_.csv_line_count_l;
    }
  }
  if (file_ro.failed()) return fail(file_ro.error());
  if (file_kml.failed()) return fail(file_kml.error());
  report_problems_ = false;
  return true;
}

void Run::convert_chunk(PassKind kind, Chunk& c, KmlWriter& kml, KmlWriter& path_kml, LineSplitter& lines,
                        std::string& record) const {
  const count_t fields_wanted = state_.header_item_count;
  const bool points = kind != PassKind::path;
  const bool thin = points && interval() != 1;
  c.out.clear();
  kml.write_into(c.out);
  c.path.clear();
  path_kml.write_into(c.path);
  c.offers.clear();
  c.problem_lines.clear();
  c.lines = c.records = c.written = c.problems = c.path_written = 0;
  lines.reset(c.input);
  std::string_view line;
  while (lines.next(line)) {
    ++c.lines;
    if (line.empty()) continue;
    if (fix_csv_data(line, fields_wanted, record) != fields_wanted) {
      if (++c.problems <= max_problem_lines) c.problem_lines.push_back(c.lines);
      continue;
    }
    if (points) {
      if (kml.process_csv_point(record)) {
        ++c.written;
        if (thin) c.offers.push_back({c.out.text.size(), c.records});
      }
      ++c.records;
      if (kind == PassKind::both && path_kml.process_csv_line(record)) ++c.path_written;
    } else if (kml.process_csv_line(record)) {
      ++c.written;
    }
  }
}

void Run::write_number(TextWriter& file_kml, count_t n) {
  number_.clear();
  append_integer(number_, n);
  file_kml.write(number_);
}

void Run::join_chunk(PassKind kind, Chunk& c, TextWriter& file_kml, count_t& line_base, count_t& record_base) {
  // Each faulty line is reported once per run, by the first pass.
  if (report_problems_) {
    for (count_t line : c.problem_lines) problem(static_cast<std::uint64_t>(line_base + line));
    report_.problem_count += c.problems - static_cast<count_t>(c.problem_lines.size());
  }
  line_base += c.lines;
  const std::string_view text = c.out.text;
  const std::vector<std::size_t>& marks = c.out.number_at;
  if (kind == PassKind::path) {
    file_kml.write(text);
    state_.csv_line_count_l += c.written;
  } else if (c.offers.empty() && interval() == 1) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      file_kml.write(text.substr(at, marks[i] - at));
      write_number(file_kml, state_.csv_line_count_p + static_cast<count_t>(i));
      at = marks[i];
    }
    file_kml.write(text.substr(at));
    state_.csv_line_count_p += c.written;
  } else {
    // Unnamed points have a mark each, so mark i belongs to offer i.
    const count_t every = interval();
    std::size_t begin = 0;
    for (std::size_t i = 0; i < c.offers.size(); ++i) {
      const Chunk::Offer& offer = c.offers[i];
      if ((record_base + offer.record) % every == 0) {
        if (marks.empty()) {
          file_kml.write(text.substr(begin, offer.end - begin));
        } else {
          file_kml.write(text.substr(begin, marks[i] - begin));
          write_number(file_kml, state_.csv_line_count_p);
          file_kml.write(text.substr(marks[i], offer.end - marks[i]));
        }
        ++state_.csv_line_count_p;
      }
      begin = offer.end;
    }
  }
  record_base += c.records;
  if (kind == PassKind::both) {
    put_aside(c.path.text);
    state_.csv_line_count_l += c.path_written;
  }
  if (c.out.text.capacity() > keep_capacity) c.out = KmlChunk();
  if (c.path.text.capacity() > keep_capacity) c.path = KmlChunk();
  if (c.input.capacity() > keep_capacity) std::string().swap(c.input);
}

// The reading thread (the caller's) reads chunks into a ring of slots and
// hands them to the workers; it joins them in file order, writing through
// the run's one TextWriter, so everything a failure or a cancel must undo
// is still undone by discarding that writer.
std::optional<bool> Run::chunked_pass(PassKind kind, TextReader& file_ro, TextWriter& file_kml, int number,
                                      int passes, unsigned threads) {
  // Chunks are joined in order, so a worker that finishes before the oldest
  // chunk can only go on while there are free slots: two per worker keep
  // them busy, and at the chunk size the text in flight stays a few MiB.
  const std::size_t slot_count = 2 * std::size_t{threads};
  std::vector<Chunk> slots(slot_count);
  std::mutex mutex;
  std::condition_variable work_ready, chunk_done;
  std::uint64_t submitted = 0, taken = 0;
  bool stop = false;

  auto work = [&] {
    KmlChunk unused;
    KmlWriter kml(state_, sel_, unused);
    KmlWriter path_kml(state_, sel_, unused);
    LineSplitter lines;
    std::string record;
    std::unique_lock lock(mutex);
    for (;;) {
      work_ready.wait(lock, [&] { return stop || taken < submitted; });
      if (stop) return;
      Chunk& c = slots[taken++ % slot_count];
      lock.unlock();
      convert_chunk(kind, c, kml, path_kml, lines, record);
      lock.lock();
      c.done = true;
      chunk_done.notify_one();
    }
  };

  struct Workers {
    std::mutex& mutex;
    std::condition_variable& work_ready;
    bool& stop;
    std::vector<std::thread> threads;
    ~Workers() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      work_ready.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } workers{mutex, work_ready, stop, {}};
  try {
    for (unsigned i = 0; i < threads; ++i) workers.threads.emplace_back(work);
  } catch (const std::system_error&) {
    // The machine gives no more threads: those started do the work.
  }
  if (workers.threads.empty()) return std::nullopt;

  count_t line_base = static_cast<count_t>(file_ro.line_number());
  count_t record_base = 0;
  std::uint64_t next_report = progress_step;
  Progress progress{number, passes, 0, file_ro.stamp().size};
  std::uint64_t head = 0, next = 0;
  bool at_end = false;
  for (;;) {
    while (!at_end && next - head < slot_count) {
      Chunk& c = slots[next % slot_count];
      if (!file_ro.ReadChunk(c.input, tuning_.chunk_bytes)) {
        at_end = true;
        break;
      }
      {
        std::lock_guard lock(mutex);
        c.done = false;
        submitted = ++next;
      }
      work_ready.notify_one();
      // Reported as the chunks are read rather than as they are joined:
      // the reading runs up to two chunks per worker ahead, and a read that
      // stalls (a slow disk, a network folder) still shows how far it got.
      // A failed write is the run's outcome, not a cancel: the join stops.
      if (file_ro.bytes_read() >= next_report) {
        next_report = file_ro.bytes_read() + progress_step;
        progress.bytes_done = file_ro.bytes_read();
        if (progress_ && !file_kml.failed() && !aside_failed_ && !progress_(progress)) {
          cancelled_ = true;
          return false;
        }
      }
    }
    if (head == next) break;
    Chunk& c = slots[head % slot_count];
    {
      std::unique_lock lock(mutex);
      chunk_done.wait(lock, [&] { return c.done; });
    }
    join_chunk(kind, c, file_kml, line_base, record_base);
    ++head;
    if (file_kml.failed() || aside_failed_) break;
  }
  if (file_ro.failed()) return fail(file_ro.error());
  if (file_kml.failed()) return fail(file_kml.error());
  if (aside_failed_) return fail(aside_->error());
  report_problems_ = false;
  return true;
}

void Run::put_aside(std::string_view tuples) {
  aside_buffer_ += tuples;
  if (aside_buffer_.size() >= scratch_block) flush_aside();
}

bool Run::flush_aside() {
  if (aside_failed_) return false;
  if (!aside_buffer_.empty() && !aside_->write(aside_buffer_.data(), aside_buffer_.size())) aside_failed_ = true;
  aside_buffer_.clear();
  return !aside_failed_;
}

bool Run::append_aside(TextWriter& file_kml) {
  if (!flush_aside()) return fail(aside_->error());
  std::string().swap(aside_buffer_);
  if (!file_kml.append(*aside_)) return fail(file_kml.error());
  aside_.reset();
  return true;
}

// Both mode reads the file once: each chunk gives its placemarks, written
// at once, and its path tuples, which must follow every placemark in the
// document and so wait in a scratch file beside the output (in memory they
// would grow with the file) until the read is over.
std::optional<bool> Run::single_read(std::unique_ptr<TextReader>& file_ro, KmlWriter& kml, TextWriter& file_kml,
                                     unsigned threads) {
  Opened<ScratchFile> scratch = state_.fso->CreateScratchFile(report_.output_path);
  if (!scratch) return fail(scratch.error);
  aside_ = std::move(scratch.file);
  aside_buffer_.reserve(scratch_block);
  std::optional<bool> done = chunked_pass(PassKind::both, *file_ro, file_kml, 1, 1, threads);
  if (!done) {
    aside_.reset();
    return done;
  }
  if (!*done) return false;
  // Two reads noticed an input that changed between them; one read looks
  // again once it is over, so a file that changed meanwhile still stops
  // the run.
  if (!open_input(file_ro)) return false;
  kml.prepare_linestring();
  if (!append_aside(file_kml)) return false;
  kml.end_linestring();
  return true;
}

void Run::go() {
  if (!check_selections()) return;
  const bool points = sel_.type != OutputType::line;
  const bool path = sel_.type != OutputType::points;
  const int passes = points && path ? 2 : 1;

  std::unique_ptr<TextReader> file_ro;
  if (!open_input(file_ro)) return;
  Opened<TextWriter> opened = state_.fso->CreateTextFile(report_.output_path);
  if (!opened) {
    fail(opened.error);
    return;
  }
  TextWriter& file_kml = *opened.file;
  KmlWriter kml(state_, sel_, file_kml);

  kml.start_kml();
  state_.csv_line_count_p = 0;
  state_.csv_line_count_l = 0;
  int number = 1;
  std::optional<bool> single;
  if (points && path)
    if (unsigned threads = worker_count(*file_ro, true)) single = single_read(file_ro, kml, file_kml, threads);
  if (single) {
    if (!*single) {
      if (cancelled_) report_.outcome = RunReport::Outcome::cancelled, report_.message = "Conversion cancelled";
      return;
    }
  } else if (points && !pass(PassKind::points, *file_ro, kml, file_kml, number++, passes)) {
    if (cancelled_) report_.outcome = RunReport::Outcome::cancelled, report_.message = "Conversion cancelled";
    return;
  }
  if (path && !single) {
    if (points && !open_input(file_ro)) return;
    kml.prepare_linestring();
    if (!pass(PassKind::path, *file_ro, kml, file_kml, number, passes)) {
      if (cancelled_) report_.outcome = RunReport::Outcome::cancelled, report_.message = "Conversion cancelled";
      return;
    }
    kml.end_linestring();
  }
  kml.end_kml();
  file_ro.reset();
  if (!file_kml.close()) {
    fail(file_kml.error());
    return;
  }
  report_.outcome = RunReport::Outcome::finished;
  if (report_.problem_count > max_problem_lines) {
    std::string s = "... and ";
    append_integer(s, report_.problem_count - max_problem_lines);
    s += " more lines with an item count problem";
    report_.problems.push_back(std::move(s));
  }
}

}  // namespace

RunReport run_conversion(ConversionState& state, const Selections& selections, const ProgressHook& progress,
                         const RunTuning& tuning) {
  RunReport report;
  Run run(state, selections, progress, tuning, report);
  run.go();
  report.csv_line_count_p = state.csv_line_count_p;
  report.csv_line_count_l = state.csv_line_count_l;
  return report;
}

}  // namespace gridpin
