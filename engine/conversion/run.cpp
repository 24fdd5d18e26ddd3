#include "gridpin/run.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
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
  // A path cut into trips: each record of the path, with where its tuple
  // line lies in path.text and, in both mode, where the placemarks of its
  // record start in points.text (every point is then an offer).
  struct TripRecord {
    TrackPoint point;
    GroundPoint ground;  // made here, where the records are read in parallel
    std::size_t tuple_begin, tuple_end;
    std::size_t points_at;
  };
  std::vector<TripRecord> trip_records;
};

// What each worker thread keeps from chunk to chunk.
struct Worker {
  KmlWriter kml;
  RecordSplitter records;
  RecordFields fields;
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
  void write_points(const Chunk& c, TextWriter& file_kml);
  template <class Write>
  void write_offers(const Chunk& c, std::size_t& offer, std::size_t& begin, std::size_t to, Write&& write);
  bool join_trips(Chunk& c, TextWriter& file_kml);
  void write_number(TextWriter& file_kml, count_t n);
  struct Aside;
  bool put_aside(Aside& aside, std::string_view tuples);
  bool spill_aside(Aside& aside);
  bool write_aside(TextWriter& file_kml, Aside& aside, std::uint64_t copied_before);
  bool finish_kmz();
  std::uint64_t aside_estimate(std::uint64_t bytes_read) const;
  std::uint64_t document_estimate(std::uint64_t bytes_read) const;
  bool report_progress(std::uint64_t done, std::uint64_t total);
  bool write_section(TextWriter& file_kml, std::string_view text);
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
  // A path that waits for the last placemark: its text, in file order, in
  // `text` while it is short, then in a scratch file. A track puts aside its
  // times and, apart, its positions, which follow them.
  struct Aside {
    std::string text;
    std::unique_ptr<ScratchFile> file;
    std::uint64_t bytes = 0;
  };
  Aside aside_;
  Aside coords_aside_;
  // A path cut into trips, written trip by trip.
  std::unique_ptr<TripWriter> trips_;
  std::string first_time_, last_time_;
  // A KMZ archive: its target, opened before the run, and the icon it
  // packs; the document is made in a scratch file, then packed.
  struct Kmz {
    std::unique_ptr<PositionedSink> archive;
    std::unique_ptr<ByteSource> icon;
    std::unique_ptr<ScratchFile> document;
    std::uint64_t document_bytes = 0;
  };
  Kmz kmz_;
  // Packing the archive takes a while of its own, in proportion to the
  // document's bytes: they are the last part of the run's progress, as
  // estimated while the input is read and as known once it is.
  std::uint64_t document_expected_ = 0;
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
  const bool trips = path_ && w.kml.writes_trips();
  // Points that go into their trips' folders are written offer by offer.
  const bool thin = points_ && (interval() != 1 || trips);
  c.points.clear();
  c.path.clear();
  c.offers.clear();
  c.problem_lines.clear();
  c.trip_records.clear();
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
    const std::size_t points_at = c.points.text.size();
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
      if (trips) {
        Chunk::TripRecord r{{}, {}, c.path.text.size(), 0, points_at};
        if (w.kml.process_trip_line(w.fields, r.point)) {
          r.tuple_end = c.path.text.size();
          if (r.point.positioned) r.ground = ground_point(r.point.lat, r.point.lon);
          c.trip_records.push_back(r);
          ++c.path_written;
          not_a_number |= w.kml.coordinate_not_a_number();
        } else {
          ++c.precision_left_out;
        }
      } else if (w.kml.process_csv_line(w.fields)) {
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

void Run::write_number(TextWriter& file_kml, count_t n) {
  number_.clear();
  append_integer(number_, n);
  file_kml.write(number_);
}

// The placemarks of a chunk, with the numbers of unnamed points filled in
// and, in both mode, only the points the interval offers.
void Run::write_points(const Chunk& c, TextWriter& file_kml) {
  const std::string_view text = c.points.text;
  const std::vector<std::size_t>& marks = c.points.number_at;
  if (c.offers.empty() && interval() == 1) {
    write_numbered(c.points, report_.csv_line_count_p, [&](std::string_view piece) { file_kml.write(piece); });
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
        file_kml.write(text.substr(begin, offer.end - begin));
      } else {
        file_kml.write(text.substr(begin, marks[i] - begin));
        write_number(file_kml, report_.csv_line_count_p);
        file_kml.write(text.substr(marks[i], offer.end - marks[i]));
      }
      ++report_.csv_line_count_p;
    }
    begin = offer.end;
  }
}

bool Run::join(Chunk& c, TextWriter& file_kml) {
  for (count_t line : c.problem_lines) problem(line_base_ + line);
  report_.problem_count += c.problems - static_cast<count_t>(c.problem_lines.size());
  if (c.ends_with_dropped_line) too_long(line_base_ + c.lines);
  if (c.not_numbers != 0) {
    if (report_.not_a_number_count == 0) report_.not_a_number_line = line_base_ + c.first_not_number;
    report_.not_a_number_count += c.not_numbers;
  }
  line_base_ += c.lines;
  report_.precision_left_out += c.precision_left_out;
  if (trips_) return join_trips(c, file_kml);
  if (points_) write_points(c, file_kml);
  record_base_ += c.records;
  if (path_) {
    if (!document_.path_waits()) {
      file_kml.write(c.path.text);
    } else {
      if (!put_aside(aside_, c.path.text) || !put_aside(coords_aside_, c.path.coords)) return false;
      if (first_time_.empty()) first_time_ = c.path.first_time;
      if (!c.path.last_time.empty()) last_time_ = c.path.last_time;
    }
    report_.csv_line_count_l += c.path_written;
  }
  if (c.points.text.capacity() > keep_capacity) c.points = KmlChunk();
  if (c.path.text.capacity() > keep_capacity) c.path = KmlChunk();
  if (c.input.capacity() > keep_capacity) std::string().swap(c.input);
  return !file_kml.failed();
}

// The offers of a chunk from `offer` on that end by `to` in its points
// text, numbered and thinned as write_points does, handed to `write`.
template <class Write>
void Run::write_offers(const Chunk& c, std::size_t& offer, std::size_t& begin, std::size_t to, Write&& write) {
  const std::string_view text = c.points.text;
  const std::vector<std::size_t>& marks = c.points.number_at;
  const count_t every = interval();
  for (; offer < c.offers.size() && c.offers[offer].end <= to; ++offer) {
    const Chunk::Offer& o = c.offers[offer];
    if ((record_base_ + o.record) % every == 0) {
      if (marks.empty()) {
        write(text.substr(begin, o.end - begin));
      } else {
        write(text.substr(begin, marks[offer] - begin));
        number_.clear();
        append_integer(number_, report_.csv_line_count_p);
        write(number_);
        write(text.substr(marks[offer], o.end - marks[offer]));
      }
      ++report_.csv_line_count_p;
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
                            std::string_view(c.path.text).substr(r.tuple_begin, r.tuple_end - r.tuple_begin), file_kml))
      return trips_->failure() ? fail_output(trips_->failure()) : false;
  }
  if (points_) write_offers(c, offer, begin, c.points.text.size(), to_trip);
  if (!ok) return fail_output(trips_->failure());
  record_base_ += c.records;
  report_.csv_line_count_l += c.path_written;
  if (c.points.text.capacity() > keep_capacity) c.points = KmlChunk();
  if (c.path.text.capacity() > keep_capacity) c.path = KmlChunk();
  if (c.input.capacity() > keep_capacity) std::string().swap(c.input);
  return !file_kml.failed();
}

bool Run::put_aside(Aside& aside, std::string_view tuples) {
  aside.text += tuples;
  aside.bytes += tuples.size();
  return aside.text.size() < aside_block || spill_aside(aside);
}

bool Run::spill_aside(Aside& aside) {
  // In memory the tuples would grow with the file: past a block they go to
  // a scratch file, which takes the place only while the run lasts.
  if (!aside.file) {
    Opened<ScratchFile> scratch = fso_.CreateScratchFile(report_.output_path);
    if (!scratch) return fail_output(scratch.failure);
    aside.file = std::move(scratch.file);
  }
  if (!aside.file->write(aside.text.data(), aside.text.size())) return fail_output(aside.file->failure());
  aside.text.clear();
  return true;
}

std::uint64_t Run::aside_estimate(std::uint64_t bytes_read) const {
  const std::uint64_t aside_bytes = aside_.bytes + coords_aside_.bytes;
  if (bytes_read == 0 || aside_bytes == 0) return 0;
  const double share = static_cast<double>(aside_bytes) / static_cast<double>(bytes_read);
  return static_cast<std::uint64_t>(share * static_cast<double>(input_size_));
}

std::uint64_t Run::document_estimate(std::uint64_t bytes_read) const {
  if (!kmz_.document || bytes_read == 0) return 0;
  // The document gets the tuples put aside too, once the input is read.
  const std::uint64_t so_far = kmz_.document_bytes + aside_.bytes + coords_aside_.bytes;
  const double share = static_cast<double>(so_far) / static_cast<double>(bytes_read);
  return static_cast<std::uint64_t>(share * static_cast<double>(input_size_));
}

bool Run::report_progress(std::uint64_t done, std::uint64_t total) {
  if (!progress_ || progress_({done, total})) return true;
  report_.outcome = RunReport::Outcome::cancelled;
  report_.message = "Conversion cancelled";
  return false;
}

bool Run::write_aside(TextWriter& file_kml, Aside& aside, std::uint64_t copied_before) {
  if (aside.file) {
    if (!aside.text.empty() && !spill_aside(aside)) return false;
    std::string().swap(aside.text);
    // The copy of a long path takes a while of its own: it is the rest of
    // the run's progress, after the input's bytes.
    const std::uint64_t total = input_size_ + aside_.bytes + coords_aside_.bytes + document_expected_;
    std::uint64_t copied = copied_before;
    for (std::uint64_t step = 0;; copied += step) {
      if (!file_kml.append(*aside.file, std::max<std::uint64_t>(1, tuning_.copy_step), step))
        return fail_output(file_kml.failure());
      if (step == 0) break;
      if (!report_progress(input_size_ + copied + step, input_size_ == 0 ? 0 : total)) return false;
    }
    aside.file.reset();
    return true;
  }
  file_kml.write(aside.text);
  std::string().swap(aside.text);
  return true;
}

bool Run::write_section(TextWriter& file_kml, std::string_view text) {
  file_kml.write(text);
  return !file_kml.failed();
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
  const std::uint64_t before = input_size_ + aside_.bytes + coords_aside_.bytes;
  const std::uint64_t total = before + kmz_.document_bytes;
  const PackingHook packing = [&](std::uint64_t packed) {
    return report_progress(before + packed, input_size_ == 0 ? 0 : total);
  };
  const RunReport::Failure failure =
      write_kmz(*kmz_.archive, report_.output_path, *kmz_.document, kmz_.document_bytes, entries, packing);
  kmz_ = {};
  if (report_.outcome == RunReport::Outcome::cancelled) return false;
  return !failure.file || fail(failure.side, failure.file);
}

PassResult Run::pass(TextReader& file_ro, TextWriter& file_kml) {
  line_base_ = static_cast<count_t>(file_ro.line_number());
  std::uint64_t next_report = progress_step;
  // With no threads each chunk is converted and joined before the next is
  // read, so its lines can stay where the reader has them.
  const unsigned workers = worker_count(file_ro);
  auto read = [&](Chunk& c) {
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
    if (file_ro.bytes_read() < next_report) return true;
    next_report = file_ro.bytes_read() + progress_step;
    const std::uint64_t read = file_ro.bytes_read();
    return report_progress(read, input_size_ + aside_estimate(read) + document_estimate(read));
  };
  // Each worker's writer is a copy of this one, made before any worker
  // starts: what it made of the header is shared, not made again.
  const KmlWriter& prototype = document_.record_writer();
  auto make_worker = [&] {
    return Worker{KmlWriter(prototype), RecordSplitter(header_.header_item_count, header_.separator), RecordFields()};
  };
  auto convert = [&](Worker& w, Chunk& c) { this->convert(w, c); };
  auto join = [&](Chunk& c) { return this->join(c, file_kml); };
  const PassResult result = run_ordered_pipeline<Chunk>(workers, make_worker, read, keep_going, convert, join);
  if (result == PassResult::cancelled) return result;
  if (file_ro.failed()) {
    fail_input(file_ro.failure());
    return PassResult::failed;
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
  // The archive is packed from the whole document, which is made in a
  // scratch file first, so memory stays flat however long the log.
  Opened<ScratchFile> scratch = fso_.CreateScratchFile(report_.output_path);
  if (!scratch) {
    fail_output(scratch.failure);
    return nullptr;
  }
  kmz_.document = std::move(scratch.file);
  return std::make_unique<TextWriter>(scratch_sink(*kmz_.document, kmz_.document_bytes));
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
  if (document_.writes_trips())
    trips_ = std::make_unique<TripWriter>(fso_, report_.output_path, document_, sel_, report_);
  if (!write_section(file_kml, document_.opening())) {
    fail_output(file_kml.failure());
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
  if (trips_ && !trips_->finish(file_kml)) {
    fail_output(trips_->failure() ? trips_->failure() : file_kml.failure());
    return;
  }
  if (kmz_.document) document_expected_ = kmz_.document_bytes + aside_.bytes + coords_aside_.bytes;
  if (document_.path_waits()) {
    if (!write_section(file_kml, document_.path_opening(first_time_, last_time_)) ||
        !write_aside(file_kml, aside_, 0) || !write_aside(file_kml, coords_aside_, aside_.bytes)) {
      if (report_.message.empty()) fail_output(file_kml.failure());
      return;
    }
  }
  write_section(file_kml, document_.closing());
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
