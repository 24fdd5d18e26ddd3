#include "gridpin/run.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "gridpin/clean_text.h"
#include "gridpin/kml_document.h"
#include "gridpin/kmz.h"
#include "gridpin/number.h"
#include "gridpin/ordered_pipeline.h"
#include "gridpin/paths.h"
#include "gridpin/record_splitter.h"

namespace gridpin {

double Progress::fraction() const {
  if (bytes_total == 0) return 1;
  return std::min(1.0, static_cast<double>(bytes_done) / static_cast<double>(bytes_total));
}

namespace {

constexpr std::uint64_t progress_step = 1 << 20;

// Output text this large is let go after its chunk is joined: a huge line
// does not keep its memory for the rest of the run.
constexpr std::size_t keep_capacity = 4 << 20;

// The path tuples of both mode wait in memory up to this much, then go to
// the scratch file, and come back from it, in pieces this large.
constexpr std::size_t aside_block = 1 << 20;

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

// One chunk of the input in flight: its raw lines, and what a worker made
// of them. Everything that depends on the records before the chunk (line
// numbers, point numbers, the both-mode interval) is left to the join.
struct Chunk {
  // Read at its place: the bytes of the file whose lines it holds.
  std::uint64_t from = 0, to = 0;
  bool read_failed = false;
  FileFailure read_failure;
  // The chunk's lines: `input`, or where each chunk is converted before the
  // next is read, the reader's own block.
  std::string input;
  std::string_view text;
  KmlChunk points;
  KmlChunk path;
  // Both mode with an interval other than 1: every fitting record is turned
  // into its point, and the join keeps those the interval offers. Which ones
  // those are depends on the fitting records before the chunk; what each
  // point looks like does not.
  struct Offer {
    std::size_t end;  // of the placemark in points.text
    count_t record;  // the fitting record it came from, within the chunk
  };
  std::vector<Offer> offers;
  count_t lines = 0;
  count_t records = 0;  // with the right number of fields
  count_t points_written = 0;
  count_t path_written = 0;
  count_t precision_left_out = 0;
  count_t problems = 0;
  std::vector<count_t> problem_lines;  // within the chunk, the first max_problem_lines
  // The chunk's last line stands for a line too long to hold, which the
  // reader skipped.
  bool ends_with_dropped_line = false;
  count_t not_numbers = 0;  // records whose latitude or longitude is no number
  count_t first_not_number = 0;  // within the chunk

  // Settled by the join: the pieces of its text that go into the document
  // as it is (the points the interval offers, the numbers of unnamed
  // points between them), where they go, and where its waiting path goes.
  struct Piece {
    std::size_t begin, end;  // of the text
    bool numbered;  // followed by `number`
    count_t number;
  };
  std::vector<Piece> pieces;
  const std::string* pieces_of = nullptr;  // the text they are pieces of
  std::uint64_t document_at = 0, document_bytes = 0;
  std::uint64_t path_at = 0, coords_at = 0;
  std::string joined;  // the pieces put together, when there are several
  std::string_view document_text;  // what goes into the document at document_at
  // In an archive: that text deflated, and its CRC-32.
  std::string deflated;
  std::uint32_t crc = 0;
};

// The number of digits `n` is written with.
std::size_t digits(count_t n) {
  std::size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

// A section of the document that waits for the last placemark (both
// mode's path, a track's times and its positions, which follow them): the
// threads write each chunk's text at the place the join gave it. Its first
// MiB stays in memory; past that it goes to a scratch file beside the
// output, made when first needed, which takes the place only while the run
// lasts.
class Deferred {
 public:
  Deferred(TextFileSystem& fso, const std::string& output) : fso_(fso), output_(output) {}

  /// Bytes placed in it so far, by the join.
  std::atomic<std::uint64_t> bytes{0};

  /// Writes `text` at byte `at` of the section, on any thread.
  bool write_at(std::uint64_t at, std::string_view text) {
    if (text.empty()) return true;
    if (at < memory_bytes) {
      char* memory = memory_part();
      if (!memory) return false;
      const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(memory_bytes - at));
      std::memcpy(memory + at, text.data(), n);
      text.remove_prefix(n);
      at += n;
      if (text.empty()) return true;
    }
    ScratchFile* file = scratch_part();
    if (!file) return false;
    if (file->write_at(at - memory_bytes, text.data(), text.size())) return true;
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = file->failure();
    return false;
  }

  /// Once the pass is over: the section's first bytes, held in memory, and
  /// the rest, in the scratch file, from its start.
  std::string_view head() const {
    return {memory_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(bytes, memory_bytes))};
  }
  std::uint64_t tail_bytes() const { return bytes > memory_bytes ? bytes - memory_bytes : 0; }
  ScratchFile* tail() const { return scratch_.get(); }
  /// Once the pass is over: up to n of its bytes from byte `at`, on any
  /// thread; -1 when the scratch file cannot be read.
  std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n) const {
    if (at < memory_bytes) {
      const std::string_view h = head();
      if (at >= h.size()) return 0;
      const std::size_t k = std::min<std::size_t>(n, h.size() - static_cast<std::size_t>(at));
      std::memcpy(buf, h.data() + at, k);
      return static_cast<std::ptrdiff_t>(k);
    }
    return scratch_ ? scratch_->read_at(at - memory_bytes, buf, n) : 0;
  }
  /// What failed first.
  FileFailure failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  /// Lets the memory and the scratch file go.
  void release() {
    memory_.reset();
    memory_ready_ = nullptr;
    scratch_.reset();
    scratch_ready_ = nullptr;
  }

  static constexpr std::uint64_t memory_bytes = 1 << 20;

 private:
  char* memory_part() {
    if (char* m = memory_ready_.load()) return m;
    std::lock_guard lock(mutex_);
    if (!memory_) memory_.reset(new char[memory_bytes]);
    memory_ready_ = memory_.get();
    return memory_.get();
  }
  ScratchFile* scratch_part() {
    if (ScratchFile* f = scratch_ready_.load()) return f;
    std::lock_guard lock(mutex_);
    if (!scratch_) {
      if (failure_) return nullptr;
      Opened<ScratchFile> scratch = fso_.CreateScratchFile(output_);
      if (!scratch) {
        failure_ = scratch.failure;
        return nullptr;
      }
      scratch_ = std::move(scratch.file);
    }
    scratch_ready_ = scratch_.get();
    return scratch_.get();
  }

  TextFileSystem& fso_;
  const std::string& output_;
  mutable std::mutex mutex_;
  std::unique_ptr<char[]> memory_;
  std::atomic<char*> memory_ready_{nullptr};
  std::unique_ptr<ScratchFile> scratch_;
  std::atomic<ScratchFile*> scratch_ready_{nullptr};
  FileFailure failure_;
};

// A range of a deferred section being copied into the output.
struct CopyRange {
  std::uint64_t from = 0, bytes = 0, to = 0;
  std::string deflated;  // in an archive: the range deflated
  std::uint32_t crc = 0;
  bool failed = false;
};

// What each thread of a copy keeps: a buffer, where the system cannot copy
// between the two files by itself, or to deflate a range from; a deflater.
struct Copier {
  std::string buffer;
  std::optional<PieceDeflater> deflater;
};

// Text a thread writes at a place of a file, kept together with what it
// writes right after it, so that the system gets a few large writes rather
// than many small ones (each write of a file costs the system as much as
// copying tens of KiB, and one file takes one write at a time).
struct Combined {
  std::string bytes;
  std::uint64_t at = 0;
};

// What each worker thread keeps from chunk to chunk.
struct Worker {
  KmlWriter kml;
  RecordSplitter records;
  RecordFields fields;
  std::optional<PieceDeflater> deflater;  // made when an archive needs it
};

class Run {
 public:
  Run(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings, const Selections& sel,
      const ProgressHook& progress, const RunTuning& tuning, RunReport& report)
      : fso_(fso),
        header_(header),
        settings_(settings),
        sel_(sel),
        progress_(progress),
        tuning_(tuning),
        report_(report) {}

  void go();

 private:
  void refuse(std::string message) {
    report_.outcome = RunReport::Outcome::refused;
    report_.message = std::move(message);
  }
  using Side = RunReport::Failure::Side;
  // A file failed: the report says which side of the run, what was being
  // done to which file and why, in words (`message`, when the file's own
  // words do not say enough) and as a value.
  bool fail(Side side, const FileFailure& failure, std::string message = {}) {
    report_.outcome = RunReport::Outcome::failed;
    report_.message = message.empty() ? failure.message() : std::move(message);
    report_.failure = {side, failure};
    return false;
  }
  bool fail_input(const FileFailure& failure) { return fail(Side::input, failure); }
  bool fail_output(const FileFailure& failure) { return fail(Side::output, failure); }
  bool check_selections();
  bool open_input(std::unique_ptr<TextReader>& file_ro);
  std::unique_ptr<TextWriter> open_output();
  unsigned worker_count(const TextReader& file_ro) const;
  PassResult pass(TextReader& file_ro, TextWriter& file_kml);
  void convert(Worker& w, Chunk& c) const;
  bool join(Chunk& c, TextWriter& file_kml);
  bool write(Chunk& c, TextWriter& file_kml);
  bool flush_combined();
  template <class Write>
  bool put(Combined& b, std::uint64_t at, std::string_view text, Write write_at);
  template <class Write>
  bool flush(Combined& b, Write write_at);
  void place_points(Chunk& c);
  std::string_view joined_text(Chunk& c) const;
  bool write_section(TextWriter& file_kml, std::string_view text, bool last = false);
  bool deflate_in(TextWriter& file_kml, Deferred& aside, std::uint64_t copied_before);
  bool copy_in(TextWriter& file_kml, Deferred& aside, std::uint64_t copied_before);
  bool copy_range(Copier& copier, Deferred& aside, const CopyRange& range);
  bool failed_writing(TextWriter& file_kml);
  bool finish_kmz();
  bool deflating() const { return kmz_.archive != nullptr; }
  bool put_deflated(TextWriter& file_kml, std::string_view deflated, std::uint32_t crc, std::uint64_t size);
  std::uint64_t aside_estimate(std::uint64_t bytes_read) const;
  // What is deflated so far, for the progress's estimate of what packing
  // will take.
  std::atomic<std::uint64_t> deflated_so_far_{0};
  bool report_progress(std::uint64_t done, std::uint64_t total);
  void problem(count_t line_number);
  void too_long(count_t line_number);
  count_t interval() const {
    // Both mode thins the points: only every poi_interval-th fitting record
    // is offered. 0 acts as 1, a negative interval as its absolute value.
    return sel_.type == OutputType::both ? std::max<count_t>(1, std::abs(settings_.poi_interval)) : 1;
  }

  TextFileSystem& fso_;
  const HeaderInfo& header_;
  const Settings& settings_;
  const Selections& sel_;
  const ProgressHook& progress_;
  const RunTuning& tuning_;
  RunReport& report_;
  const bool points_ = sel_.type != OutputType::line;
  const bool path_ = sel_.type != OutputType::points;

  // What the join has settled so far.
  count_t line_base_ = 0;
  count_t record_base_ = 0;
  std::string number_;
  // What goes where in the document, and the text of its sections.
  KmlDocument document_{header_, settings_, sel_};
  FileStamp first_stamp_;
  bool have_stamp_ = false;
  // A path that waits for the last placemark, and a track's positions,
  // which follow its times.
  Deferred aside_{fso_, report_.output_path};
  Deferred coords_aside_{fso_, report_.output_path};
  std::string first_time_, last_time_;
  // Where the threads write their chunks themselves: the output, when it is
  // a file they can write at positions, and the next byte of the document.
  ByteSink* at_sink_ = nullptr;
  std::uint64_t document_at_ = 0;
  // The input, when the threads read their blocks themselves: where its
  // data lines begin and end, and the next block.
  bool read_at_ = false;
  std::uint64_t data_start_ = 0, data_end_ = 0, next_block_ = 0;
  unsigned worker_threads_ = 0;
  // What the writes of the chunks keep together before the system gets it:
  // for the document, the waiting path, a track's positions.
  static constexpr std::size_t combine_bytes_ = 512 << 10;
  Combined document_out_, path_out_, coords_out_;
  // A KMZ archive: its target, opened before the run, and the icon it
  // packs; the document is made in a scratch file, then packed.
  // The document is deflated as it is made, a piece at a time on every
  // thread, into a scratch file, in order; `document_bytes` of it so far,
  // which stand for `size` bytes of the document with the CRC-32 `crc`.
  struct Kmz {
    std::unique_ptr<PositionedSink> archive;
    std::unique_ptr<ByteSource> icon;
    std::unique_ptr<ScratchFile> document;
    std::uint64_t document_bytes = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::optional<PieceDeflater> deflater;  // the calling thread's, for the sections between passes
  };
  Kmz kmz_;
  // The input's size as it was opened; 0 for a stream, whose size is not
  // known ahead.
  std::uint64_t input_size_ = 0;
};

bool Run::check_selections() {
  if (sel_.Text1.empty()) {
    refuse("Please select a CSV file");
    return false;
  }
  auto selected = [&](position_t p) { return p >= 0 && p < header_.header_item_count; };
  if (!selected(sel_.LAT_COL) || !selected(sel_.LON_COL)) {
    refuse("Please select the latitude and longitude fields before converting.");
    return false;
  }
  report_.input_path = sel_.Text1;
  report_.output_path = run_output_path(sel_);
  if (fso_.same_file(report_.input_path, report_.output_path)) {
    // A name of the user's own needs another name; one made from the input's
    // name needs the input to end in .csv.
    refuse("Cannot convert " + report_.input_path + ": the KML file would replace the CSV file itself (" +
           report_.output_path + "). " +
           (sel_.output_path.empty() ? "Rename the CSV file so that its name ends in .csv, or choose another "
                                       "output file."
                                     : "Choose another output file."));
    return false;
  }
  return true;
}

bool Run::open_input(std::unique_ptr<TextReader>& file_ro) {
  Opened<TextReader> opened = fso_.OpenTextFile(sel_.Text1);
  if (!opened) return fail_input(opened.failure);
  file_ro = std::move(opened.file);
  // A second look must find the file the run read.
  if (have_stamp_) {
    if (!(file_ro->stamp() == first_stamp_))
      return fail(Side::input, {sel_.Text1, FileAction::reading, "it changed during the conversion"},
                  sel_.Text1 + " changed during the conversion. Try again once it is complete.");
    // Nothing is read the second time: the stamp says all.
    return true;
  }
  first_stamp_ = file_ro->stamp();
  have_stamp_ = true;
  input_size_ = first_stamp_.size;
  file_ro->set_line_limit(std::size_t(settings_.max_line_mib) << 20);
  // The header line was analysed when the file was chosen; here it is skipped.
  if (!file_ro->AtEndOfStream()) file_ro->ReadLine();
  if (file_ro->failed()) return fail_input(file_ro->failure());
  return true;
}

void Run::too_long(count_t line_number) {
  ++report_.problem_count;
  if (report_.problem_count <= max_problem_lines) {
    std::string s = "Line #";
    append_integer(s, line_number);
    s += " is longer than the limit of ";
    append_integer(s, settings_.max_line_mib);
    s += " MiB (MAX_LINE_MIB in setup.ini) and was left out";
    report_.problems.push_back(std::move(s));
  }
}

void Run::problem(count_t line_number) {
  ++report_.problem_count;
  if (report_.problem_count <= max_problem_lines) {
    std::string s = "Item count problem on line #";
    append_integer(s, line_number);
    report_.problems.push_back(std::move(s));
  }
}

unsigned Run::worker_count(const TextReader& file_ro) const {
  unsigned threads = tuning_.threads;
  if (threads == 0) {
    // One thread per core, the calling one among them: each reads, converts
    // and joins in turn, so a thread more than the cores would only take
    // turns with the others.
    threads = std::min(usable_cores(), max_run_threads);
  }
  // Each worker keeps per-field state (the record's fields, the names of
  // the described ones): a header of a million fields would cost tens of
  // MB per worker, so a wide header gets fewer workers, down to none.
  constexpr std::uint64_t field_state_budget = 64 << 20, per_field = 64;
  const std::uint64_t per_worker = std::max<std::uint64_t>(1, std::uint64_t(header_.header_item_count) * per_field);
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, field_state_budget / per_worker));
  // A stream's size is not known ahead: it is taken for a large file.
  const bool large = file_ro.read_once() || file_ro.stamp().size >= tuning_.parallel_from;
  return threads > 1 && large ? threads : 0;
}

// The one record loop: every data line of the file comes through here.
void Run::convert(Worker& w, Chunk& c) const {
  const count_t fields_wanted = header_.header_item_count;
  const bool thin = points_ && interval() != 1;
  c.points.clear();
  c.path.clear();
  c.offers.clear();
  c.problem_lines.clear();
  c.lines = c.records = c.points_written = c.path_written = c.precision_left_out = c.problems = c.not_numbers = 0;
  w.records.reset(c.text);
  count_t count = 0;
  for (RecordSplitter::Line l; (l = w.records.next(count, w.fields)) != RecordSplitter::Line::end;) {
    ++c.lines;
    if (l == RecordSplitter::Line::empty) continue;
    // Split once: both writers of a record read the same fields.
    if (count != fields_wanted) {
      if (++c.problems <= max_problem_lines) c.problem_lines.push_back(c.lines);
      continue;
    }
    bool not_a_number = false;
    if (points_) {
      w.kml.write_into(c.points);
      if (w.kml.process_csv_point(w.fields)) {
        ++c.points_written;
        not_a_number = w.kml.coordinate_not_a_number();
        if (thin) c.offers.push_back({c.points.text.size(), c.records});
      } else if (!path_) {
        // Without the path only the precision filter leaves a point out;
        // the point-of-interest filter works in both mode alone.
        ++c.precision_left_out;
      }
      ++c.records;
    }
    if (path_) {
      // The path sees every record, and only the precision filter leaves
      // one out, so it counts them once also in both mode.
      w.kml.write_into(c.path);
      if (w.kml.process_csv_line(w.fields)) {
        ++c.path_written;
        not_a_number |= w.kml.coordinate_not_a_number();
      } else {
        ++c.precision_left_out;
      }
    }
    if (not_a_number && c.not_numbers++ == 0) c.first_not_number = c.lines;
  }
  w.kml.flush_tuples();
}

// Which of the chunk's text goes into the document, settled once the points
// before it are counted: the numbers of unnamed points, and in both mode
// only the points the interval offers.
void Run::place_points(Chunk& c) {
  const std::vector<std::size_t>& marks = c.points.number_at;
  c.pieces.clear();
  c.pieces_of = &c.points.text;
  const std::size_t size = c.points.text.size();
  if (c.offers.empty() && interval() == 1) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      c.pieces.push_back({at, marks[i], true, report_.csv_line_count_p + static_cast<count_t>(i)});
      at = marks[i];
    }
    c.pieces.push_back({at, size, false, 0});
    report_.csv_line_count_p += c.points_written;
    return;
  }
  // Unnamed points have a mark each, so mark i belongs to offer i.
  const count_t every = interval();
  std::size_t begin = 0;
  for (std::size_t i = 0; i < c.offers.size(); ++i) {
    const Chunk::Offer& offer = c.offers[i];
    if ((record_base_ + offer.record) % every == 0) {
      if (marks.empty()) {
        c.pieces.push_back({begin, offer.end, false, 0});
      } else {
        c.pieces.push_back({begin, marks[i], true, report_.csv_line_count_p});
        c.pieces.push_back({marks[i], offer.end, false, 0});
      }
      ++report_.csv_line_count_p;
    }
    begin = offer.end;
  }
}

// The chunk's pieces as the document has them: the text itself when it is
// one piece, else put together in the chunk's own buffer.
std::string_view Run::joined_text(Chunk& c) const {
  if (!c.pieces_of) return {};
  const std::string_view text = *c.pieces_of;
  if (c.pieces.size() == 1 && !c.pieces[0].numbered)
    return text.substr(c.pieces[0].begin, c.pieces[0].end - c.pieces[0].begin);
  c.joined.clear();
  char number[24];
  for (const Chunk::Piece& p : c.pieces) {
    c.joined.append(text.substr(p.begin, p.end - p.begin));
    if (p.numbered) c.joined.append(number, std::to_chars(number, number + sizeof number, p.number).ptr);
  }
  return c.joined;
}

bool Run::join(Chunk& c, TextWriter& file_kml) {
  if (c.read_failed) return fail_input(c.read_failure);
  for (count_t line : c.problem_lines) problem(line_base_ + line);
  report_.problem_count += c.problems - static_cast<count_t>(c.problem_lines.size());
  if (c.ends_with_dropped_line) too_long(line_base_ + c.lines);
  if (c.not_numbers != 0) {
    if (report_.not_a_number_count == 0) report_.not_a_number_line = line_base_ + c.first_not_number;
    report_.not_a_number_count += c.not_numbers;
  }
  line_base_ += c.lines;
  report_.precision_left_out += c.precision_left_out;
  c.pieces.clear();
  c.pieces_of = nullptr;
  if (points_) place_points(c);
  record_base_ += c.records;
  if (path_) {
    if (!document_.path_waits()) {
      c.pieces.push_back({0, c.path.text.size(), false, 0});
      c.pieces_of = &c.path.text;
    } else {
      c.path_at = aside_.bytes;
      aside_.bytes += c.path.text.size();
      c.coords_at = coords_aside_.bytes;
      coords_aside_.bytes += c.path.coords.size();
      if (first_time_.empty()) first_time_ = c.path.first_time;
      if (!c.path.last_time.empty()) last_time_ = c.path.last_time;
    }
    report_.csv_line_count_l += c.path_written;
  }
  // Where the threads write for themselves, or deflate, the join only says
  // where each chunk's text goes; else it writes it, in order.
  if (at_sink_ || deflating()) {
    std::uint64_t bytes = 0;
    for (const Chunk::Piece& p : c.pieces) bytes += p.end - p.begin + (p.numbered ? digits(p.number) : 0);
    c.document_at = document_at_;
    c.document_bytes = bytes;
    document_at_ += bytes;
    return true;
  }
  if (c.pieces_of) {
    const std::string_view text = *c.pieces_of;
    char number[24];
    for (const Chunk::Piece& p : c.pieces) {
      file_kml.write(text.substr(p.begin, p.end - p.begin));
      if (p.numbered)
        file_kml.write(std::string_view(
            number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, p.number).ptr - number)));
    }
  }
  return !file_kml.failed();
}

template <class Write>
bool Run::flush(Combined& b, Write write_at) {
  if (b.bytes.empty()) return true;
  const bool written = write_at(b.at, b.bytes);
  b.bytes.clear();
  return written;
}

template <class Write>
bool Run::put(Combined& b, std::uint64_t at, std::string_view text, Write write_at) {
  if (text.empty()) return true;
  if (!b.bytes.empty() && (b.at + b.bytes.size() != at || b.bytes.size() + text.size() > combine_bytes_) &&
      !flush(b, write_at))
    return false;
  // A text that is large already goes out as it is, with no copy.
  if (b.bytes.empty() && text.size() >= combine_bytes_ / 2) return write_at(at, text);
  if (b.bytes.empty()) b.at = at;
  b.bytes += text;
  return true;
}

// A joined chunk's text, in order: where the join placed it, and its
// waiting path in the sections that hold it.
bool Run::write(Chunk& c, TextWriter& file_kml) {
  const auto to_document = [&](std::uint64_t at, std::string_view text) {
    return at_sink_->write_at(at, text.data(), text.size());
  };
  if (at_sink_ && !put(document_out_, c.document_at, c.document_text, to_document)) return false;
  if (deflating() && !put_deflated(file_kml, c.deflated, c.crc, c.document_text.size())) return false;
  if (path_ && document_.path_waits()) {
    const auto to_path = [&](std::uint64_t at, std::string_view text) { return aside_.write_at(at, text); };
    const auto to_coords = [&](std::uint64_t at, std::string_view text) { return coords_aside_.write_at(at, text); };
    if (!put(path_out_, c.path_at, c.path.text, to_path) || !put(coords_out_, c.coords_at, c.path.coords, to_coords))
      return false;
  }
  if (c.points.text.capacity() > keep_capacity) c.points = KmlChunk();
  if (c.path.text.capacity() > keep_capacity) c.path = KmlChunk();
  if (c.input.capacity() > keep_capacity) std::string().swap(c.input);
  if (c.joined.capacity() > keep_capacity) std::string().swap(c.joined);
  if (c.deflated.capacity() > keep_capacity) std::string().swap(c.deflated);
  return true;
}

// A piece of the document, deflated, after those before it.
bool Run::put_deflated(TextWriter& file_kml, std::string_view deflated, std::uint32_t crc, std::uint64_t size) {
  deflated_so_far_ += deflated.size();
  kmz_.crc = crc32_joined(kmz_.crc, crc, size);
  kmz_.size += size;
  return file_kml.write(deflated);
}

// The chunks' last writes, once the pass is over.
bool Run::flush_combined() {
  const auto to_document = [&](std::uint64_t at, std::string_view text) {
    return at_sink_->write_at(at, text.data(), text.size());
  };
  const auto to_path = [&](std::uint64_t at, std::string_view text) { return aside_.write_at(at, text); };
  const auto to_coords = [&](std::uint64_t at, std::string_view text) { return coords_aside_.write_at(at, text); };
  const bool written = flush(document_out_, to_document) && flush(path_out_, to_path) && flush(coords_out_, to_coords);
  std::string().swap(document_out_.bytes);
  std::string().swap(path_out_.bytes);
  std::string().swap(coords_out_.bytes);
  return written;
}

// What a write that failed on some thread failed at: the output, or a
// scratch file the path waited in. False.
bool Run::failed_writing(TextWriter& file_kml) {
  if (report_.failure.side != Side::none) return false;
  if (at_sink_ && at_sink_->failure()) return fail_output(at_sink_->failure());
  if (const FileFailure f = aside_.failure()) return fail_output(f);
  if (const FileFailure f = coords_aside_.failure()) return fail_output(f);
  for (const Deferred* aside : {&aside_, &coords_aside_})
    if (aside->tail() && aside->tail()->failure()) return fail_output(aside->tail()->failure());
  if (file_kml.failed()) return fail_output(file_kml.failure());
  return fail_output({report_.output_path, FileAction::writing, "write failed"});
}

std::uint64_t Run::aside_estimate(std::uint64_t bytes_read) const {
  // An archive's packing copies the deflated document once more.
  const std::uint64_t aside_bytes = aside_.bytes + coords_aside_.bytes + deflated_so_far_;
  if (bytes_read == 0 || aside_bytes == 0) return 0;
  const double share = static_cast<double>(aside_bytes) / static_cast<double>(bytes_read);
  return static_cast<std::uint64_t>(share * static_cast<double>(input_size_));
}

bool Run::report_progress(std::uint64_t done, std::uint64_t total) {
  if (!progress_ || progress_({done, total})) return true;
  report_.outcome = RunReport::Outcome::cancelled;
  report_.message = "Conversion cancelled";
  return false;
}

bool Run::write_section(TextWriter& file_kml, std::string_view text, bool last) {
  if (deflating()) {
    if (text.empty() && !last) return true;
    if (!kmz_.deflater) kmz_.deflater.emplace();
    std::string deflated;
    const std::uint32_t crc = kmz_.deflater->deflate(text, last, deflated);
    return put_deflated(file_kml, deflated, crc, text.size());
  }
  if (at_sink_) {
    if (!at_sink_->write_at(document_at_, text.data(), text.size())) return false;
    document_at_ += text.size();
    return true;
  }
  file_kml.write(text);
  return !file_kml.failed();
}

// One range of a waiting section's scratch file into the output at its
// place: copied by the system where it can, else through the buffer.
bool Run::copy_range(Copier& copier, Deferred& aside, const CopyRange& range) {
  ScratchFile& part = *aside.tail();
  if (std::optional<bool> copied = at_sink_->copy_at(part, range.from, range.bytes, range.to)) return *copied;
  copier.buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(range.bytes, 1 << 20)));
  for (std::uint64_t done = 0; done < range.bytes;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(copier.buffer.size(), range.bytes - done));
    const std::ptrdiff_t got = part.read_at(range.from + done, copier.buffer.data(), want);
    if (got <= 0) return false;
    if (!at_sink_->write_at(range.to + done, copier.buffer.data(), static_cast<std::size_t>(got))) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

// A waiting section into an archive: deflated a range at a time on every
// thread, the ranges joined in order.
bool Run::deflate_in(TextWriter& file_kml, Deferred& aside, std::uint64_t copied_before) {
  const std::uint64_t total = input_size_ + aside_.bytes + coords_aside_.bytes;
  const std::uint64_t bytes = aside.bytes;
  constexpr std::uint64_t range_bytes = 256 << 10;
  const std::uint64_t step = std::max<std::uint64_t>(1, tuning_.copy_step);
  std::uint64_t next = 0, next_report = 0;
  bool cancelled = false;
  const PassResult result = run_ordered_pipeline<CopyRange>(
      worker_threads_, [] { return Copier(); },
      [&](CopyRange& r) {
        if (next >= bytes) return false;
        r.from = next;
        r.bytes = std::min(range_bytes, bytes - next);
        r.failed = false;
        next += r.bytes;
        return true;
      },
      [&] {
        if (next < next_report) return true;
        next_report = next + step;
        if (report_progress(input_size_ + copied_before + next, input_size_ == 0 ? 0 : total)) return true;
        cancelled = true;
        return false;
      },
      [&](Copier& copier, CopyRange& r) {
        copier.buffer.resize(static_cast<std::size_t>(r.bytes));
        for (std::uint64_t done = 0; done < r.bytes;) {
          const std::ptrdiff_t got =
              aside.read_at(r.from + done, copier.buffer.data() + done, static_cast<std::size_t>(r.bytes - done));
          if (got <= 0) {
            r.failed = true;
            return;
          }
          done += static_cast<std::uint64_t>(got);
        }
        if (!copier.deflater) copier.deflater.emplace();
        r.crc = copier.deflater->deflate(copier.buffer, false, r.deflated);
      },
      [](CopyRange& r) { return !r.failed; }, [](Copier&, CopyRange&) {},
      [&](Copier&, CopyRange& r) { return put_deflated(file_kml, r.deflated, r.crc, r.bytes); },
      [](Copier&) { return true; });
  if (cancelled) return false;
  if (result != PassResult::done) return failed_writing(file_kml);
  aside.release();
  return true;
}

// A waiting section into the document after what came before it. Its
// scratch file takes a while of its own to copy in: that is the rest of the
// run's progress, after the input's bytes, and a cancel still works.
bool Run::copy_in(TextWriter& file_kml, Deferred& aside, std::uint64_t copied_before) {
  if (deflating()) return deflate_in(file_kml, aside, copied_before);
  const std::uint64_t total = input_size_ + aside_.bytes + coords_aside_.bytes;
  const std::string_view head = aside.head();
  if (!write_section(file_kml, head)) return failed_writing(file_kml);
  const std::uint64_t step = std::max<std::uint64_t>(1, tuning_.copy_step);
  const std::uint64_t tail = aside.tail_bytes();
  if (tail == 0) {
    aside.release();
    return true;
  }
  if (!at_sink_) {
    std::uint64_t copied = copied_before + head.size();
    for (std::uint64_t appended = 0;; copied += appended) {
      if (!file_kml.append(*aside.tail(), step, appended)) return fail_output(file_kml.failure());
      if (appended == 0) break;
      if (!report_progress(input_size_ + copied + appended, input_size_ == 0 ? 0 : total)) return false;
    }
    aside.release();
    return true;
  }
  // Each thread copies ranges of it side by side, each to its own place.
  const std::uint64_t base = document_at_;
  std::uint64_t next = 0;
  bool cancelled = false;
  const PassResult result = run_ordered_pipeline<CopyRange>(
      0, [] { return Copier(); },
      [&](CopyRange& r) {
        if (next >= tail) return false;
        r.from = next;
        r.bytes = std::min(step, tail - next);
        r.to = base + next;
        next += r.bytes;
        return true;
      },
      [&] {
        if (report_progress(input_size_ + copied_before + head.size() + next, input_size_ == 0 ? 0 : total))
          return true;
        cancelled = true;
        return false;
      },
      [&](Copier& copier, CopyRange& r) {
        if (!copy_range(copier, aside, r)) r.bytes = 0;
      },
      [](CopyRange& r) { return r.bytes != 0; }, [](Copier&, CopyRange&) {}, [](Copier&, CopyRange&) { return true; },
      [](Copier&) { return true; });
  if (cancelled) return false;
  if (result != PassResult::done) return failed_writing(file_kml);
  document_at_ = base + tail;
  aside.release();
  return true;
}

bool Run::finish_kmz() {
  KmzEntries entries;
  entries.icon = kmz_.icon.get();
  if (entries.icon) {
    // The document's reference is made of the cleaned name: so is the entry's.
    std::string name;
    clean_text(sel_.global_paddle, name);
    entries.icon_name = "files/" + name;
  }
  // Packing copies the deflated document into the archive: the last part
  // of the run's progress, and a cancel still works.
  const std::uint64_t before = input_size_ + aside_.bytes + coords_aside_.bytes;
  const std::uint64_t total = before + kmz_.document_bytes;
  std::uint64_t next_report = progress_step;
  bool cancelled = false;
  const auto keep_going = [&](std::uint64_t packed) {
    // The last look comes when all is packed, before the archive is made
    // complete: a cancel then still leaves the earlier one.
    const bool all = packed == kmz_.document_bytes;
    if (packed < next_report && !all) return true;
    next_report = all ? UINT64_MAX : packed + progress_step;
    if (report_progress(before + packed, input_size_ == 0 ? 0 : total)) return true;
    cancelled = true;
    return false;
  };
  const DeflatedDocument document{kmz_.document.get(), kmz_.document_bytes, kmz_.size, kmz_.crc};
  const RunReport::Failure failure =
      write_deflated_kmz(*kmz_.archive, report_.output_path, document, entries, keep_going);
  kmz_.archive.reset();
  kmz_.icon.reset();
  kmz_.document.reset();
  if (cancelled) return false;
  return !failure.file || fail(failure.side, failure.file);
}

PassResult Run::pass(TextReader& file_ro, TextWriter& file_kml) {
  line_base_ = static_cast<count_t>(file_ro.line_number());
  std::uint64_t next_report = progress_step;
  const unsigned workers = worker_count(file_ro);
  worker_threads_ = workers;
  // A file is read a block at a time by the thread that converts it, each
  // at its place; a stream one chunk after the other. With no threads each
  // chunk of a stream is converted and joined before the next is read, so
  // its lines can stay where the reader has them.
  read_at_ = file_ro.positioned();
  data_start_ = next_block_ = file_ro.offset();
  data_end_ = file_ro.stamp().size;
  // A KML 2.2 placemark is three times a KML 2.0 one: half the block keeps
  // the text in flight within the same few MiB.
  const bool large_points = points_ && sel_.kml_form == KmlForm::kml22 && !document_.path_waits();
  const std::uint64_t block = std::max<std::size_t>(1, large_points ? tuning_.chunk_bytes / 2 : tuning_.chunk_bytes);
  auto read = [&](Chunk& c) {
    c.read_failed = false;
    if (read_at_) {
      if (next_block_ >= data_end_) return false;
      c.from = next_block_;
      c.to = std::min(data_end_, c.from + block);
      next_block_ = c.to;
      return true;
    }
    bool got;
    if (workers <= 1) {
      got = file_ro.ReadChunk(c.input, c.text, tuning_.chunk_bytes);
    } else {
      got = file_ro.ReadChunk(c.input, tuning_.chunk_bytes);
      c.text = c.input;
    }
    c.ends_with_dropped_line = file_ro.line_dropped();
    return got;
  };
  // Reported as the chunks are read rather than as they are joined: the
  // reading runs up to two chunks per worker ahead, and a read that stalls
  // (a slow disk, a network folder) still shows how far it got.
  auto keep_going = [&] {
    const std::uint64_t done = read_at_ ? next_block_ : file_ro.bytes_read();
    if (done < next_report) return true;
    next_report = done + progress_step;
    return report_progress(done, input_size_ + aside_estimate(done));
  };
  // Each worker's writer is a copy of this one, made before any worker
  // starts: what it made of the header is shared, not made again.
  const KmlWriter& prototype = document_.record_writer();
  auto make_worker = [&] {
    return Worker{KmlWriter(prototype), RecordSplitter(header_.header_item_count, header_.separator), RecordFields(),
                  std::nullopt};
  };
  auto convert = [&](Worker& w, Chunk& c) {
    if (read_at_ && !file_ro.ReadLinesAt(data_start_, c.from, c.to, data_end_, c.input, c.text,
                                         c.ends_with_dropped_line, c.read_failure)) {
      c.read_failed = true;
      return;
    }
    this->convert(w, c);
  };
  auto join = [&](Chunk& c) { return this->join(c, file_kml); };
  auto process = [&](Worker& w, Chunk& c) {
    c.document_text = at_sink_ || deflating() ? joined_text(c) : std::string_view();
    if (deflating()) {
      if (!w.deflater) w.deflater.emplace();
      c.crc = w.deflater->deflate(c.document_text, false, c.deflated);
    }
  };
  auto write = [&](Worker&, Chunk& c) { return this->write(c, file_kml); };
  auto finish = [&](Worker&) { return true; };
  PassResult result =
      run_ordered_pipeline<Chunk>(workers, make_worker, read, keep_going, convert, join, process, write, finish);
  if (result == PassResult::done && !flush_combined()) result = PassResult::failed;
  if (result == PassResult::cancelled) return result;
  if (file_ro.failed()) {
    fail_input(file_ro.failure());
    return PassResult::failed;
  }
  if (result == PassResult::failed) {
    failed_writing(file_kml);
    return result;
  }
  if (file_kml.failed()) {
    fail_output(file_kml.failure());
    return PassResult::failed;
  }
  return result;
}

// The output is opened, and with that checked, before any record is read,
// by one road whatever it is: a target that cannot take it (its folder
// missing, a folder or device of that name, a link that may not be
// followed) fails the run now, not after the whole input was converted,
// with the same words for a document and an archive.
std::unique_ptr<TextWriter> Run::open_output() {
  if (!sel_.kmz) {
    Opened<TextWriter> opened = fso_.CreateTextFile(report_.output_path);
    if (!opened) fail_output(opened.failure);
    return std::move(opened.file);
  }
  Opened<PositionedSink> archive = fso_.CreateBinaryFile(report_.output_path);
  if (!archive) {
    fail_output(archive.failure);
    return nullptr;
  }
  kmz_.archive = std::move(archive.file);
  if (sel_.ICON_COL_browse && !sel_.icon_file.empty() && !sel_.global_paddle.empty()) {
    Opened<ByteSource> icon = fso_.OpenBinaryFile(sel_.icon_file);
    if (!icon) {
      fail_input(icon.failure);
      return nullptr;
    }
    kmz_.icon = std::move(icon.file);
  }
  // The document is deflated as it is made, into a scratch file the
  // archive is then packed from, so memory stays flat however long the log.
  Opened<ScratchFile> scratch = fso_.CreateScratchFile(report_.output_path);
  if (!scratch) {
    fail_output(scratch.failure);
    return nullptr;
  }
  kmz_.document = std::move(scratch.file);
  // The deflated pieces are a tenth of the text: a small buffer gathers
  // enough of them for each write.
  return std::make_unique<TextWriter>(scratch_sink(*kmz_.document, kmz_.document_bytes), 256 << 10);
}

void Run::go() {
  if (!check_selections()) return;
  if (sel_.kmz && !kmz_available()) {
    // Said before anything is read: no other file or place would help.
    report_.outcome = RunReport::Outcome::refused;
    report_.failure = {Side::build, {report_.output_path, FileAction::opening_for_writing, kmz_unavailable_reason}};
    report_.message = report_.failure.file.message();
    return;
  }
  std::unique_ptr<TextReader> file_ro;
  if (!open_input(file_ro)) return;
  const std::unique_ptr<TextWriter> output = open_output();
  report_.notes = fso_.take_notes();
  if (!output) return;
  TextWriter& file_kml = *output;
  at_sink_ = file_kml.positioned_sink();
  if (!write_section(file_kml, document_.opening())) {
    failed_writing(file_kml);
    return;
  }
  switch (pass(*file_ro, file_kml)) {
    case PassResult::done: break;
    case PassResult::failed: return;
    case PassResult::cancelled:
      report_.outcome = RunReport::Outcome::cancelled;
      report_.message = "Conversion cancelled";
      return;
  }
  // The file is looked at once more once it is read, so one that changed
  // meanwhile (truncated, appended to, rewritten, replaced) stops the run;
  // a stream has nothing to look at.
  if (!file_ro->read_once() && !open_input(file_ro)) return;
  if (document_.path_waits()) {
    if (!write_section(file_kml, document_.path_opening(first_time_, last_time_))) {
      failed_writing(file_kml);
      return;
    }
    if (!copy_in(file_kml, aside_, 0) || !copy_in(file_kml, coords_aside_, aside_.bytes)) {
      if (report_.message.empty()) failed_writing(file_kml);
      return;
    }
  }
  if (!write_section(file_kml, document_.closing(), true)) {
    failed_writing(file_kml);
    return;
  }
  file_ro.reset();
  if (!file_kml.close()) {
    fail_output(file_kml.failure());
    return;
  }
  if (kmz_.archive && !finish_kmz()) return;
  report_.outcome = RunReport::Outcome::finished;
  if (report_.problem_count > max_problem_lines) {
    std::string s = "... and ";
    append_integer(s, report_.problem_count - max_problem_lines);
    s += " more lines with an item count problem";
    report_.problems.push_back(std::move(s));
  }
}

}  // namespace

std::string run_output_path(const Selections& selections) {
  if (!selections.output_path.empty()) return selections.output_path;
  const std::string beside = output_path_for(selections.Text1);
  return selections.kmz ? kmz_path_for(beside) : beside;
}

RunReport run_conversion(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings,
                         const Selections& selections, const ProgressHook& progress, const RunTuning& tuning) {
  RunReport report;
  // Whatever a run could not get (memory for a line far too long, a
  // thread), it ends as a failure like any other: the output it was
  // writing is discarded on the way out, and an earlier one stays.
  try {
    Run run(fso, header, settings, selections, progress, tuning, report);
    run.go();
  } catch (const std::bad_alloc&) {
    report.outcome = RunReport::Outcome::failed;
    report.message =
        "Not enough memory to convert " + fso.shown_name(selections.Text1) + " (a line of it may be far too long)";
  } catch (const std::exception& e) {
    report.outcome = RunReport::Outcome::failed;
    report.message = "Cannot convert " + fso.shown_name(selections.Text1) + ": " + e.what();
  }
  return report;
}

}  // namespace gridpin
