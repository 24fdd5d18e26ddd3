#include "gridpin/run.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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
#include "gridpin/projection.h"
#include "gridpin/record_splitter.h"
#include "gridpin/time_stamp.h"
#include "trip_writer.h"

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
    std::size_t mark;  // its entry in points.number_at, or no_mark
    bool written;  // false: left out for having no position
  };
  static constexpr std::size_t no_mark = ~std::size_t{0};
  std::vector<Offer> offers;
  count_t lines = 0;
  count_t records_read = 0;  // non-empty lines
  count_t records = 0;  // with the right number of fields
  count_t points_written = 0;
  count_t path_written = 0;
  count_t precision_left_out = 0;
  count_t wrong_fields = 0;
  count_t no_position = 0;
  // The chunk's first faulty lines (within the chunk), at most
  // max_problem_lines: a wrong number of fields (text empty), or no
  // position (text says why).
  struct Problem {
    count_t line;
    std::string text;
  };
  std::vector<Problem> problem_lines;
  // The chunk's last line stands for a line too long to hold, which the
  // reader skipped.
  bool ends_with_dropped_line = false;
  // Records written without an elevation, or without a time: how many, and
  // the first (within the chunk) with its value.
  count_t no_elevation = 0, first_no_elevation = 0;
  std::string no_elevation_value;
  count_t no_time = 0, first_no_time = 0;
  std::string no_time_value, no_time_reason;
  // A path cut into trips: each record of the path, with where its tuple
  // line lies in path.text and, in both mode, where the placemarks of its
  // record start in points.text (every point is then an offer).
  struct TripRecord {
    TrackPoint point;
    GroundPoint ground;  // made here, where the records are read in parallel
    std::size_t tuple_begin, tuple_end;
    std::size_t points_at;
    // The tuple holds elevation_mark: the record has no elevation of its
    // own.
    bool marked;
  };
  std::vector<TripRecord> trip_records;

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
  std::string filled;  // its path's text with the elevations it carries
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
// MiB (or `memory` bytes) stays in memory; past that it goes to a scratch
// file beside the output, made when first needed, which takes the place
// only while the run lasts. A path held back until it reads an elevation
// waits in two more, written by the join.
class Deferred {
 public:
  Deferred(TextFileSystem& fso, const std::string& output, std::uint64_t memory = 1 << 20)
      : memory_bytes(memory), fso_(fso), output_(output) {}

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

  /// How much of it stays in memory.
  const std::uint64_t memory_bytes;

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

// Bytes written in order, handed to `put`; what failed, from `failure`.
class CallbackSink : public ByteSink {
 public:
  CallbackSink(std::function<bool(std::string_view)> put, std::function<FileFailure()> failure)
      : put_(std::move(put)), failure_(std::move(failure)) {}
  bool write(const char* data, std::size_t n) override { return put_(std::string_view(data, n)); }
  std::optional<bool> append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended) override {
    std::string& block = block_;
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, 256 << 10)));
    for (std::uint64_t done = 0; done < most;) {
      const std::ptrdiff_t got =
          part.read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), most - done)));
      if (got < 0) return false;
      if (got == 0) break;
      if (!put_(std::string_view(block.data(), static_cast<std::size_t>(got)))) return false;
      done += static_cast<std::uint64_t>(got);
      appended += static_cast<std::uint64_t>(got);
    }
    return true;
  }
  bool commit() override { return true; }
  void discard() override {}
  FileFailure failure() const override { return failure_(); }

 private:
  std::function<bool(std::string_view)> put_;
  std::function<FileFailure()> failure_;
  std::string block_;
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
  template <class Write>
  bool put_pieces(const Chunk& c, Write write_at);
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
  void problem(count_t line_number, const std::string& no_position);
  void too_long(count_t line_number);
  void note(Worker& w, Chunk& c, bool no_position, unsigned notes) const;
  // The road of a path written in the join, in file order.
  TextWriter& in_order(TextWriter& file_kml) { return in_order_ ? *in_order_ : file_kml; }
  bool deflate_in_order(TextWriter& file_kml, bool all);
  bool copy_in_order(Deferred& aside, std::uint64_t copied_before);
  static constexpr std::size_t in_order_piece = 256 << 10;
  template <class Write>
  void write_offers(const Chunk& c, std::size_t& offer, std::size_t& begin, std::size_t to, Write&& write);
  bool join_trips(Chunk& c, TextWriter& file_kml);
  bool place_path(Chunk& c);
  bool put_path(std::string_view text, std::string_view coords);
  bool open_path(TextWriter& file_kml);
  bool release_held(std::string_view elevation);
  // The path waits in its sections until the last record is read: in both
  // mode and for a track, whose opening needs what follows, and in an
  // archive for a path that carries elevations, whose opening says whether
  // it read any (elsewhere the join writes that opening at its place once
  // it knows, before the path's first text).
  bool waits() const { return path_ && !trips_ && (document_.path_waits() || (carries_ && deflating())); }
  bool put_aside(Deferred& aside, std::string_view text);
  template <class Each>
  bool replay(Deferred& aside, Each&& each);
  bool finish_path(TextWriter& file_kml);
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
  // Unnamed points' numbers taken so far (by the points written and those
  // left out for having no position).
  count_t point_number_ = 0;
  count_t listed_wrong_fields_ = 0;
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
  // A path whose text is made in the join, in file order, rather than
  // placed there and written by the threads: one cut into trips, each
  // written once it is over, and one that carries elevations to vertices
  // without one. The text goes to the output (or, in an archive, through
  // `in_order_`, which deflates it a piece at a time) as the join makes it.
  bool in_join_ = false;
  TextWriter* file_kml_ = nullptr;  // the output the sections go to
  const bool carries_ = path_ && document_.record_writer().has_elevation();
  std::unique_ptr<TextWriter> in_order_;
  std::string in_order_text_, in_order_deflated_;
  std::unique_ptr<TripWriter> trips_;
  // The elevation the path carries to a vertex without one: the last read.
  // Until the path has read one, its text is held back (held_ is true),
  // and the first one read goes in the place of the marks before it.
  std::string path_elevation_;
  bool held_ = false;
  Deferred held_text_{fso_, report_.output_path, 64 << 10};
  Deferred held_coords_{fso_, report_.output_path, 64 << 10};
  // The path's opening is written, where the path follows it as it comes.
  bool path_open_ = false;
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
  // A map grid's coordinates need their system: given, or each record's
  // UTM zone; and a build that can convert them.
  const bool grid = header_.projected && sel_.LAT_COL == header_.pos_lat && sel_.LON_COL == header_.pos_lon;
  if (!sel_.crs.empty() || (grid && header_.pos_zone != no_position)) {
    std::string error;
    if (!Projection::to_wgs84(sel_.crs.empty() ? "EPSG:32632" : sel_.crs, error)) {
      refuse("Cannot convert " + fso_.shown_name(sel_.Text1) + ": " + error);
      return false;
    }
  } else if (grid) {
    refuse(fso_.shown_name(sel_.Text1) + " holds a map grid's coordinates (" +
           header_.header[static_cast<std::size_t>(header_.pos_lon)] + ", " +
           header_.header[static_cast<std::size_t>(header_.pos_lat)] +
           ") and no UTM zone field: give their coordinate reference system, as gridpin-convert --crs EPSG:NNNNN "
           "(25832 for ETRS89 / UTM zone 32N, say).");
    return false;
  }
  report_.input_path = sel_.Text1;
  report_.output_path = run_output_path(sel_);
  report_.type = sel_.type;
  // How the report names the filter and the fields it speaks of.
  auto name_of = [&](position_t p) {
    return p >= 0 && static_cast<std::size_t>(p) < header_.header.size() ? header_.header[static_cast<std::size_t>(p)]
                                                                         : std::string();
  };
  if (header_.csv_has_hdop && selected(header_.pos_hdop)) {
    report_.precision_filter = name_of(header_.pos_hdop) + " above ";
    append_integer(report_.precision_filter, settings_.hdop_max);
  }
  report_.elevation_field = name_of(sel_.ELEV_COL);
  // KML 2.2 writes times, and a path cut into trips reads them in either
  // form.
  if (sel_.kml_form == KmlForm::kml22 || document_.writes_trips()) {
    const TimeColumns times = find_time_columns(header_.header, sel_.time_fields);
    report_.time_fields =
        times.date == no_position ? name_of(times.time) : name_of(times.date) + " and " + name_of(times.time);
  }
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
  // The header line was analysed when the file was chosen; here it is
  // skipped, with any lines before it (none of a file without one).
  for (count_t k = 0; k < header_.header_line && !file_ro->AtEndOfStream(); ++k) file_ro->ReadLine();
  if (file_ro->failed()) return fail_input(file_ro->failure());
  return true;
}

void Run::too_long(count_t line_number) {
  ++report_.problem_count;
  ++report_.too_long_count;
  if (report_.problem_count <= max_problem_lines) {
    std::string s = "Line #";
    append_integer(s, line_number);
    s += " is longer than the limit of ";
    append_integer(s, settings_.max_line_mib);
    s += " MiB (MAX_LINE_MIB in setup.ini) and was left out";
    report_.problems.push_back(std::move(s));
  }
}

// A listed faulty line: a wrong number of fields, or with `no_position`
// (not empty) a record whose position cannot be written.
void Run::problem(count_t line_number, const std::string& no_position) {
  ++report_.problem_count;
  if (report_.problem_count > max_problem_lines) return;
  std::string s = no_position.empty() ? "Item count problem on line #" : "No position on line #";
  append_integer(s, line_number);
  if (!no_position.empty()) {
    s += ": ";
    s += no_position;
    s += "; the record was left out";
  } else {
    ++listed_wrong_fields_;
  }
  report_.problems.push_back(std::move(s));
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

// What a record lacked, for the report: kept apart from the record loop,
// which nearly every record goes through without it.
[[gnu::noinline]] void Run::note(Worker& w, Chunk& c, bool no_position, unsigned notes) const {
  if (no_position && ++c.no_position + c.wrong_fields <= max_problem_lines)
    c.problem_lines.push_back({c.lines, w.kml.position_fault_text(w.fields)});
  if ((notes & KmlWriter::no_elevation) && c.no_elevation++ == 0) {
    c.first_no_elevation = c.lines;
    c.no_elevation_value = w.kml.elevation_text(w.fields);
  }
  if ((notes & KmlWriter::no_time) && c.no_time++ == 0) {
    c.first_no_time = c.lines;
    c.no_time_value = w.kml.time_text(w.fields);
    c.no_time_reason = w.kml.time_fault_text(w.fields);
  }
}

// The one record loop: every data line of the file comes through here.
void Run::convert(Worker& w, Chunk& c) const {
  const count_t fields_wanted = header_.header_item_count;
  const bool trips = path_ && w.kml.writes_trips();
  // Points that go into their trips' folders are written offer by offer.
  const bool thin = points_ && (interval() != 1 || trips);
  c.points.clear();
  c.path.clear();
  c.offers.clear();
  c.problem_lines.clear();
  c.trip_records.clear();
  c.lines = c.records_read = c.records = c.points_written = c.path_written = c.precision_left_out = c.wrong_fields =
      c.no_position = c.no_elevation = c.no_time = 0;
  w.records.reset(c.text);
  w.kml.begin_chunk();
  count_t count = 0;
  for (RecordSplitter::Line l; (l = w.records.next(count, w.fields)) != RecordSplitter::Line::end;) {
    ++c.lines;
    if (l == RecordSplitter::Line::empty) continue;
    ++c.records_read;
    // Split once: both writers of a record read the same fields.
    if (count != fields_wanted) {
      if (++c.wrong_fields + c.no_position <= max_problem_lines) c.problem_lines.push_back({c.lines, {}});
      continue;
    }
    bool no_position = false;
    unsigned notes = 0;
    const std::size_t points_at = c.points.text.size();
    if (points_) {
      w.kml.write_into(c.points);
      const std::size_t marks = c.points.number_at.size();
      if (w.kml.process_csv_point(w.fields)) {
        ++c.points_written;
        notes = w.kml.notes();
        if (thin)
          c.offers.push_back(
              {c.points.text.size(), c.records, c.points.number_at.size() > marks ? marks : Chunk::no_mark, true});
      } else if (w.kml.left_out() == KmlWriter::LeftOut::no_position) {
        no_position = true;
        if (thin) c.offers.push_back({c.points.text.size(), c.records, Chunk::no_mark, false});
      } else if (!path_ && w.kml.left_out() == KmlWriter::LeftOut::precision) {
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
      if (trips) {
        Chunk::TripRecord r{{}, {}, c.path.text.size(), 0, points_at, false};
        if (w.kml.process_trip_line(w.fields, r.point)) {
          r.tuple_end = c.path.text.size();
          if (r.point.positioned) r.ground = ground_point(r.point.lat, r.point.lon);
          r.marked = (w.kml.notes() & KmlWriter::no_elevation) != 0;
          c.trip_records.push_back(r);
          ++c.path_written;
          notes |= w.kml.notes();
        } else if (w.kml.left_out() == KmlWriter::LeftOut::precision) {
          ++c.precision_left_out;
        } else {
          no_position = true;
        }
      } else if (w.kml.process_csv_line(w.fields)) {
        ++c.path_written;
        notes |= w.kml.notes();
      } else if (w.kml.left_out() == KmlWriter::LeftOut::precision) {
        ++c.precision_left_out;
      } else {
        no_position = true;
      }
    }
    if (no_position || notes != 0) note(w, c, no_position, notes);
  }
  w.kml.end_chunk(c.path);
}

// Which of the chunk's text goes into the document, settled once the points
// before it are counted: the numbers of unnamed points, and in both mode
// only the points the interval offers.
void Run::place_points(Chunk& c) {
  const std::vector<KmlChunk::NumberMark>& marks = c.points.number_at;
  c.pieces.clear();
  c.pieces_of = &c.points.text;
  const std::size_t size = c.points.text.size();
  if (c.offers.empty() && interval() == 1) {
    std::size_t at = 0;
    for (const KmlChunk::NumberMark& mark : marks) {
      c.pieces.push_back({at, mark.at, true, point_number_ + mark.number});
      at = mark.at;
    }
    c.pieces.push_back({at, size, false, 0});
    point_number_ += c.points.numbers;
    report_.csv_line_count_p += c.points_written;
    return;
  }
  const count_t every = interval();
  std::size_t begin = 0;
  for (const Chunk::Offer& offer : c.offers) {
    if ((record_base_ + offer.record) % every == 0) {
      // One left out for its position has no text, but its number stays
      // taken.
      if (offer.written && offer.mark == Chunk::no_mark) {
        c.pieces.push_back({begin, offer.end, false, 0});
      } else if (offer.written) {
        const std::size_t at = marks[offer.mark].at;
        c.pieces.push_back({begin, at, true, point_number_});
        c.pieces.push_back({at, offer.end, false, 0});
      }
      report_.csv_line_count_p += offer.written;
      ++point_number_;
    }
    begin = offer.end;
  }
}

// The chunk's pieces as the document has them: the text itself when it is
// one piece, else put together in the chunk's own buffer.
// Hands `each` a chunk's text as the join settled it, in order: its pieces,
// and the number of an unnamed point after each piece that has one. False
// as soon as `each` is.
template <class Each>
bool each_piece(const Chunk& c, Each&& each) {
  if (!c.pieces_of) return true;
  const std::string_view text = *c.pieces_of;
  char number[24];
  for (const Chunk::Piece& p : c.pieces) {
    if (!each(text.substr(p.begin, p.end - p.begin))) return false;
    if (p.numbered &&
        !each(std::string_view(
            number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, p.number).ptr - number))))
      return false;
  }
  return true;
}

std::string_view Run::joined_text(Chunk& c) const {
  if (!c.pieces_of) return {};
  if (c.pieces.size() == 1 && !c.pieces[0].numbered)
    return std::string_view(*c.pieces_of).substr(c.pieces[0].begin, c.pieces[0].end - c.pieces[0].begin);
  c.joined.clear();
  each_piece(c, [&](std::string_view piece) {
    c.joined += piece;
    return true;
  });
  return c.joined;
}

bool Run::join(Chunk& c, TextWriter& file_kml) {
  if (c.read_failed) return fail_input(c.read_failure);
  for (const Chunk::Problem& p : c.problem_lines) problem(line_base_ + p.line, p.text);
  report_.problem_count += c.wrong_fields + c.no_position - static_cast<count_t>(c.problem_lines.size());
  report_.wrong_field_count += c.wrong_fields;
  report_.no_position_count += c.no_position;
  report_.records_read += c.records_read;
  if (c.ends_with_dropped_line) {
    // The empty line that stands for it was not counted as read.
    too_long(line_base_ + c.lines);
    ++report_.records_read;
  }
  if (c.no_elevation != 0) {
    if (report_.no_elevation_count == 0) {
      report_.no_elevation_line = line_base_ + c.first_no_elevation;
      report_.no_elevation_value = c.no_elevation_value;
    }
    report_.no_elevation_count += c.no_elevation;
  }
  if (c.no_time != 0) {
    if (report_.no_time_count == 0) {
      report_.no_time_line = line_base_ + c.first_no_time;
      report_.no_time_value = c.no_time_value;
      report_.no_time_reason = c.no_time_reason;
    }
    report_.no_time_count += c.no_time;
  }
  line_base_ += c.lines;
  report_.precision_left_out += c.precision_left_out;
  c.pieces.clear();
  c.pieces_of = nullptr;
  // Trips are made here, in order, and written as they are made.
  if (in_join_) return join_trips(c, file_kml);
  if (points_) place_points(c);
  record_base_ += c.records;
  if (path_) {
    if (!waits() && !carries_) {
      c.pieces.push_back({0, c.path.text.size(), false, 0});
      c.pieces_of = &c.path.text;
    } else if (!place_path(c)) {
      return false;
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
  each_piece(c, [&](std::string_view piece) {
    file_kml.write(piece);
    return true;
  });
  return !file_kml.failed();
}

// A chunk's waiting path: where its text goes in the sections that hold
// it, which the threads then write. A path that carries elevations has its
// vertices without one before the chunk's first take the path's last (or,
// before the path has read any, the first it reads, for which the path
// waits, held back in sections of its own); filled in here, the chunk's
// text takes the filled one's place.
bool Run::place_path(Chunk& c) {
  KmlChunk& path = c.path;
  if (first_time_.empty()) first_time_ = path.first_time;
  if (!path.last_time.empty()) last_time_ = path.last_time;
  if (carries_) {
    const auto hold = [&] {
      const bool held = put_aside(held_text_, path.text) && put_aside(held_coords_, path.coords);
      path.text.clear();
      path.coords.clear();
      return held;
    };
    if (held_) {
      if (path.first_elevation.empty()) return hold();
      if (!release_held(path.first_elevation)) return false;
    }
    if (path.elevation_marks) {
      const std::string_view elevation = path_elevation_.empty() ? path.first_elevation : path_elevation_;
      if (elevation.empty()) {
        held_ = true;
        return hold();
      }
      c.filled.clear();
      KmlDocument::fill_elevations(path.text, elevation, c.filled);
      path.text.swap(c.filled);
      c.filled.clear();
      KmlDocument::fill_elevations(path.coords, elevation, c.filled);
      path.coords.swap(c.filled);
    }
    if (!path.last_elevation.empty()) path_elevation_ = path.last_elevation;
  }
  if (!waits()) {
    // A path alone: after its opening, at the chunk's place.
    if (!path.text.empty() && !open_path(*file_kml_)) return false;
    c.pieces.push_back({0, path.text.size(), false, 0});
    c.pieces_of = &path.text;
    return true;
  }
  c.path_at = aside_.bytes;
  aside_.bytes += path.text.size();
  c.coords_at = coords_aside_.bytes;
  coords_aside_.bytes += path.coords.size();
  return true;
}

// Path text ready to go, after what the join placed before it; written now.
bool Run::put_path(std::string_view text, std::string_view coords) {
  if (!waits()) {
    // The opening says whether the path has elevations: it goes before the
    // first text, once that is known.
    if (text.empty()) return true;
    return open_path(*file_kml_) && write_section(*file_kml_, text);
  }
  return put_aside(aside_, text) && put_aside(coords_aside_, coords);
}

bool Run::open_path(TextWriter& file_kml) {
  if (path_open_) return true;
  path_open_ = true;
  KmlDocument::PathFacts facts;
  facts.elevations = !held_;
  return write_section(file_kml, document_.path_opening(facts));
}

// Reads what `aside` holds, from its start, handing each piece of whole
// lines to `each`; empties it.
template <class Each>
bool Run::replay(Deferred& aside, Each&& each) {
  std::string block(256 << 10, '\0'), rest;
  for (std::uint64_t at = 0; at < aside.bytes;) {
    const std::ptrdiff_t got = aside.read_at(
        at, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), aside.bytes - at)));
    if (got <= 0) return false;
    at += static_cast<std::uint64_t>(got);
    rest.append(block.data(), static_cast<std::size_t>(got));
    const std::size_t end = rest.rfind('\n');
    if (end == std::string::npos) continue;
    if (!each(std::string_view(rest).substr(0, end + 1))) return false;
    rest.erase(0, end + 1);
  }
  if (!rest.empty() && !each(std::string_view(rest))) return false;
  aside.release();
  aside.bytes = 0;
  return true;
}

// Text after what the section holds so far, in the join's order.
bool Run::put_aside(Deferred& aside, std::string_view text) {
  const std::uint64_t at = aside.bytes;
  aside.bytes += text.size();
  return aside.write_at(at, text);
}

// The path held back until it read an elevation: `elevation` goes in the
// place of every mark (none: the marks go, and the path lies on the
// ground).
bool Run::release_held(std::string_view elevation) {
  if (!elevation.empty()) held_ = false;
  std::string filled;
  auto text = [&](std::string_view piece) {
    filled.clear();
    KmlDocument::fill_elevations(piece, elevation, filled);
    return put_path(filled, {});
  };
  auto coords = [&](std::string_view piece) {
    filled.clear();
    KmlDocument::fill_elevations(piece, elevation, filled);
    return put_path({}, filled);
  };
  return replay(held_text_, text) && replay(held_coords_, coords);
}

// After the last record: the path's vertices still waiting for an
// elevation, then, where the path waited for the last placemark, its
// opening and its text.
bool Run::finish_path(TextWriter& file_kml) {
  const bool without_elevations = held_;
  report_.path_without_elevations = without_elevations;
  if (held_ && !release_held({})) return false;
  if (!waits()) return open_path(file_kml);
  KmlDocument::PathFacts facts;
  facts.first_time = first_time_;
  facts.last_time = last_time_;
  facts.all_timed = report_.no_time_count == 0;
  facts.elevations = !without_elevations;
  if (!write_section(file_kml, document_.path_opening(facts))) return false;
  report_.path_without_times = document_.record_writer().writes_track() && !document_.path_is_track();
  if (document_.path_is_track() || !document_.record_writer().writes_track())
    return copy_in(file_kml, aside_, 0) && copy_in(file_kml, coords_aside_, aside_.bytes);
  // A track was due, but not every record has a time: its positions are
  // the tuples of a LineString.
  aside_.release();
  std::string tuples;
  return replay(coords_aside_, [&](std::string_view piece) {
    tuples.clear();
    KmlDocument::coords_as_tuples(piece, tuples);
    return write_section(file_kml, tuples);
  });
}

// The offers of a chunk from `offer` on that end by `to` in its points
// text, numbered and thinned as write_points does, handed to `write`.
template <class Write>
void Run::write_offers(const Chunk& c, std::size_t& offer, std::size_t& begin, std::size_t to, Write&& write) {
  const std::string_view text = c.points.text;
  const std::vector<KmlChunk::NumberMark>& marks = c.points.number_at;
  const count_t every = interval();
  for (; offer < c.offers.size() && c.offers[offer].end <= to; ++offer) {
    const Chunk::Offer& o = c.offers[offer];
    if ((record_base_ + o.record) % every == 0) {
      // One left out for its position has no text, but its number stays
      // taken.
      if (o.written && o.mark == Chunk::no_mark) {
        write(text.substr(begin, o.end - begin));
      } else if (o.written) {
        const std::size_t at = marks[o.mark].at;
        write(text.substr(begin, at - begin));
        number_.clear();
        append_integer(number_, point_number_);
        write(number_);
        write(text.substr(at, o.end - at));
      }
      report_.csv_line_count_p += o.written;
      ++point_number_;
    }
    begin = o.end;
  }
}

// A chunk of a path cut into trips: its records go to the trip writer in
// order, each trip's placemarks (both mode) before the record that ends it.
bool Run::join_trips(Chunk& c, TextWriter& file_kml) {
  std::size_t offer = 0, begin = 0;
  bool ok = true;
  const auto to_trip = [&](std::string_view piece) { ok = ok && trips_->add_points(piece); };
  for (const Chunk::TripRecord& r : c.trip_records) {
    if (points_) write_offers(c, offer, begin, r.points_at, to_trip);
    if (!ok || !trips_->add(r.point, r.ground,
                            std::string_view(c.path.text).substr(r.tuple_begin, r.tuple_end - r.tuple_begin), r.marked,
                            in_order(file_kml)))
      return trips_->failure() ? fail_output(trips_->failure()) : false;
  }
  if (points_) write_offers(c, offer, begin, c.points.text.size(), to_trip);
  if (!ok) return fail_output(trips_->failure());
  record_base_ += c.records;
  report_.csv_line_count_l += c.path_written;
  return !in_order(file_kml).failed();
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

// A chunk's pieces, with the numbers between them, where the join placed
// them.
template <class Write>
bool Run::put_pieces(const Chunk& c, Write write_at) {
  std::uint64_t at = c.document_at;
  return each_piece(c, [&](std::string_view piece) {
    if (!put(document_out_, at, piece, write_at)) return false;
    at += piece.size();
    return true;
  });
}

// A joined chunk's text, in order: where the join placed it, and its
// waiting path in the sections that hold it.
bool Run::write(Chunk& c, TextWriter& file_kml) {
  const auto to_document = [&](std::uint64_t at, std::string_view text) {
    return at_sink_->write_at(at, text.data(), text.size());
  };
  // A path made in the join was written there.
  if (at_sink_ && !put_pieces(c, to_document)) return false;
  if (deflating() && !in_join_ && !put_deflated(file_kml, c.deflated, c.crc, c.document_text.size())) return false;
  if (waits()) {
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
  if (c.filled.capacity() > keep_capacity) std::string().swap(c.filled);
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
  if (const FileFailure f = held_text_.failure()) return fail_output(f);
  if (const FileFailure f = held_coords_.failure()) return fail_output(f);
  for (const Deferred* aside : {&aside_, &coords_aside_, &held_text_, &held_coords_})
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

// What the join wrote in order into an archive, deflated a piece of
// in_order_piece bytes at a time (the pieces cut by the bytes alone, so the
// archive does not depend on the chunks); `all`: the rest too.
bool Run::deflate_in_order(TextWriter& file_kml, bool all) {
  std::size_t done = 0;
  std::string& deflated = in_order_deflated_;
  while (in_order_text_.size() - done >= (all ? 1 : in_order_piece)) {
    if (!kmz_.deflater) kmz_.deflater.emplace();
    const std::string_view piece = std::string_view(in_order_text_).substr(done, in_order_piece);
    const std::uint32_t crc = kmz_.deflater->deflate(piece, false, deflated);
    done += piece.size();
    if (!put_deflated(file_kml, deflated, crc, piece.size())) return false;
  }
  in_order_text_.erase(0, done);
  return true;
}

bool Run::write_section(TextWriter& file_kml, std::string_view text, bool last) {
  if (in_order_) {
    // An archive whose path is made in the join: its sections go the same
    // road, in order, and the last ends the deflated stream.
    if (!last) return text.empty() || in_order_->write(text);
    if (!in_order_->close() || !deflate_in_order(file_kml, true)) return false;
  }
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
  if (in_order_) return copy_in_order(aside, copied_before);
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

// A waiting section of an archive whose path is made in the join: after
// the rest, in order, deflated on this thread as the rest was.
bool Run::copy_in_order(Deferred& aside, std::uint64_t copied_before) {
  const std::uint64_t total = input_size_ + aside_.bytes + coords_aside_.bytes;
  std::string block(aside_block, '\0');
  for (std::uint64_t at = 0; at < aside.bytes;) {
    const std::ptrdiff_t got = aside.read_at(
        at, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), aside.bytes - at)));
    if (got <= 0 || !in_order_->write(std::string_view(block.data(), static_cast<std::size_t>(got)))) return false;
    at += static_cast<std::uint64_t>(got);
    if (!report_progress(input_size_ + copied_before + at, input_size_ == 0 ? 0 : total)) return false;
  }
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
  // The deflated document is a tenth of the text: it is reported more
  // often than the input's bytes are.
  constexpr std::uint64_t packing_step = 64 << 10;
  std::uint64_t next_report = packing_step;
  bool cancelled = false;
  const PackingHook keep_going = [&](std::uint64_t packed) {
    // The last look comes when all is packed, before the archive is made
    // complete: a cancel then still leaves the earlier one.
    const bool all = packed == kmz_.document_bytes;
    if (packed < next_report && !all) return true;
    next_report = all ? UINT64_MAX : packed + packing_step;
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
  // A KML 2.2 placemark is three times a KML 2.0 one, and an archive's
  // chunks keep their text deflated beside it: each halves the block, to
  // keep the text in flight within the same few MiB.
  std::uint64_t block = tuning_.chunk_bytes;
  if (points_ && !waits()) {
    if (sel_.kml_form == KmlForm::kml22) block /= 2;
    if (deflating()) block /= 2;
  }
  block = std::max<std::uint64_t>(1, block);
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
    if (in_join_) return;
    // Text the threads write themselves is put together as it is written.
    c.document_text = deflating() ? joined_text(c) : std::string_view();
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
    report_.failure = {Side::build, {report_.output_path, FileAction::opening_for_writing, kmz_unavailable_reason()}};
    report_.message = report_.failure.file.message();
    return;
  }
  std::unique_ptr<TextReader> file_ro;
  if (!open_input(file_ro)) return;
  const std::unique_ptr<TextWriter> output = open_output();
  report_.notes = fso_.take_notes();
  if (!output) return;
  TextWriter& file_kml = *output;
  file_kml_ = &file_kml;
  if (document_.writes_trips())
    trips_ = std::make_unique<TripWriter>(fso_, report_.output_path, document_, sel_, report_);
  // A path cut into trips, or one that carries elevations, is made in the
  // join; every other document is placed there and written by the threads.
  in_join_ = trips_ != nullptr;
  if (!in_join_) {
    at_sink_ = file_kml.positioned_sink();
  } else if (deflating()) {
    // Gathered into pieces of in_order_piece, however large the writes.
    in_order_text_.reserve(in_order_piece);
    const auto gather = [this, &file_kml](std::string_view text) {
      while (!text.empty()) {
        const std::size_t take = std::min(text.size(), in_order_piece - in_order_text_.size());
        in_order_text_.append(text.substr(0, take));
        text.remove_prefix(take);
        if (in_order_text_.size() == in_order_piece && !deflate_in_order(file_kml, false)) return false;
      }
      return true;
    };
    in_order_ = std::make_unique<TextWriter>(
        std::make_unique<CallbackSink>(gather, [&file_kml] { return file_kml.failure(); }), 0);
  }
  if (!write_section(file_kml, document_.opening())) {
    failed_writing(file_kml);
    return;
  }
  // A path alone follows its opening; its opening is the same whatever
  // the records hold, as no elevation is carried.
  if (path_ && !trips_ && !waits() && !carries_ && !open_path(file_kml)) {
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
  if (trips_ && !trips_->finish(in_order(file_kml))) {
    if (trips_->failure())
      fail_output(trips_->failure());
    else
      failed_writing(file_kml);
    return;
  }
  if (!trips_ && path_ && !finish_path(file_kml)) {
    if (report_.message.empty()) failed_writing(file_kml);
    return;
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
    // Said as it always was when every line not listed has the wrong
    // number of fields.
    const count_t more = report_.problem_count - max_problem_lines;
    std::string s = "... and ";
    append_integer(s, more);
    s += report_.wrong_field_count - listed_wrong_fields_ == more ? " more lines with an item count problem"
                                                                  : " more problem lines";
    report_.problems.push_back(std::move(s));
  }
}

}  // namespace

std::string run_output_path(const Selections& selections) {
  if (!selections.output_path.empty()) return selections.output_path;
  std::string beside = output_path_for(selections.Text1);
  if (!selections.output_folder.empty()) beside = joined(selections.output_folder, name_part(beside));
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
