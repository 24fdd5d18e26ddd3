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
  void note(Worker& w, Chunk& c, bool no_position, unsigned notes) const;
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
  void problem(count_t line_number, const std::string& no_position);
  void too_long(count_t line_number);
  bool emit_path(Chunk& c, TextWriter& file_kml);
  bool put_path(std::string_view text, std::string_view coords, TextWriter& file_kml);
  bool open_path(TextWriter& file_kml);
  bool release_held(std::string_view elevation, TextWriter& file_kml);
  template <class Each>
  bool replay(Aside& aside, Each&& each);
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
  // The elevation the path carries to a vertex without one: the last read.
  // Until the path has read one, its text is held back (held_ is true),
  // and the first one read goes in the place of the marks before it.
  std::string path_elevation_;
  bool held_ = false;
  Aside held_text_, held_coords_;
  std::string filled_text_, filled_coords_;
  // The path's opening is written, where the path follows it as it comes.
  bool path_open_ = false;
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

void Run::write_number(TextWriter& file_kml, count_t n) {
  number_.clear();
  append_integer(number_, n);
  file_kml.write(number_);
}

// The placemarks of a chunk, with the numbers of unnamed points filled in
// and, in both mode, only the points the interval offers.
void Run::write_points(const Chunk& c, TextWriter& file_kml) {
  const std::string_view text = c.points.text;
  const std::vector<KmlChunk::NumberMark>& marks = c.points.number_at;
  if (c.offers.empty() && interval() == 1) {
    write_numbered(c.points, point_number_, [&](std::string_view piece) { file_kml.write(piece); });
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
        file_kml.write(text.substr(begin, offer.end - begin));
      } else if (offer.written) {
        const std::size_t at = marks[offer.mark].at;
        file_kml.write(text.substr(begin, at - begin));
        write_number(file_kml, point_number_);
        file_kml.write(text.substr(at, offer.end - at));
      }
      report_.csv_line_count_p += offer.written;
      ++point_number_;
    }
    begin = offer.end;
  }
}

bool Run::join(Chunk& c, TextWriter& file_kml) {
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
  if (trips_) return join_trips(c, file_kml);
  if (points_) write_points(c, file_kml);
  record_base_ += c.records;
  if (path_) {
    report_.csv_line_count_l += c.path_written;
    if (!emit_path(c, file_kml)) return false;
  }
  if (c.points.text.capacity() > keep_capacity) c.points = KmlChunk();
  if (c.path.text.capacity() > keep_capacity) c.path = KmlChunk();
  if (c.input.capacity() > keep_capacity) std::string().swap(c.input);
  return !file_kml.failed();
}

// A chunk's path: its vertices without an elevation before the chunk's
// first one take the path's last (or, before the path has read any, the
// first it reads, for which the path waits).
bool Run::emit_path(Chunk& c, TextWriter& file_kml) {
  KmlChunk& path = c.path;
  if (first_time_.empty()) first_time_ = path.first_time;
  if (!path.last_time.empty()) last_time_ = path.last_time;
  if (held_) {
    if (path.first_elevation.empty()) return put_aside(held_text_, path.text) && put_aside(held_coords_, path.coords);
    if (!release_held(path.first_elevation, file_kml)) return false;
  }
  std::string_view text = path.text, coords = path.coords;
  if (path.elevation_marks) {
    const std::string_view elevation = path_elevation_.empty() ? path.first_elevation : path_elevation_;
    if (elevation.empty()) {
      held_ = true;
      return put_aside(held_text_, text) && put_aside(held_coords_, coords);
    }
    filled_text_.clear();
    filled_coords_.clear();
    KmlDocument::fill_elevations(text, elevation, filled_text_);
    KmlDocument::fill_elevations(coords, elevation, filled_coords_);
    text = filled_text_;
    coords = filled_coords_;
  }
  if (!path.last_elevation.empty()) path_elevation_ = path.last_elevation;
  return put_path(text, coords, file_kml);
}

// Path text ready to go: after its opening where the path follows it, else
// put aside until the last placemark is written.
bool Run::put_path(std::string_view text, std::string_view coords, TextWriter& file_kml) {
  if (!document_.path_waits()) {
    // The opening says whether the path has elevations: it goes before the
    // first text, once that is known.
    if (text.empty()) return true;
    if (!open_path(file_kml)) return false;
    file_kml.write(text);
    return true;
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
bool Run::replay(Aside& aside, Each&& each) {
  if (aside.file) {
    if (!aside.text.empty() && !spill_aside(aside)) return false;
    std::string block(aside_block, '\0'), rest;
    for (;;) {
      const std::ptrdiff_t got = aside.file->read(block.data(), block.size());
      if (got < 0) return fail_output(aside.file->failure());
      if (got == 0) break;
      rest.append(block.data(), static_cast<std::size_t>(got));
      const std::size_t end = rest.rfind('\n');
      if (end == std::string::npos) continue;
      if (!each(std::string_view(rest).substr(0, end + 1))) return false;
      rest.erase(0, end + 1);
    }
    if (!rest.empty() && !each(std::string_view(rest))) return false;
    aside.file.reset();
  } else if (!aside.text.empty() && !each(std::string_view(aside.text))) {
    return false;
  }
  aside = Aside();
  return true;
}

// The path held back until it read an elevation: `elevation` goes in the
// place of every mark (none: the marks go, and the path lies on the
// ground).
bool Run::release_held(std::string_view elevation, TextWriter& file_kml) {
  if (!elevation.empty()) held_ = false;
  std::string filled;
  auto text = [&](std::string_view piece) {
    filled.clear();
    KmlDocument::fill_elevations(piece, elevation, filled);
    return put_path(filled, {}, file_kml);
  };
  auto coords = [&](std::string_view piece) {
    filled.clear();
    KmlDocument::fill_elevations(piece, elevation, filled);
    return put_path({}, filled, file_kml);
  };
  return replay(held_text_, text) && replay(held_coords_, coords);
}

// After the last record: the path's vertices still waiting for an
// elevation, then, where the path waited for the last placemark, its
// opening and its text.
bool Run::finish_path(TextWriter& file_kml) {
  const bool without_elevations = held_;
  report_.path_without_elevations = without_elevations;
  if (held_ && !release_held({}, file_kml)) return false;
  if (!document_.path_waits()) return open_path(file_kml);
  KmlDocument::PathFacts facts;
  facts.first_time = first_time_;
  facts.last_time = last_time_;
  facts.all_timed = report_.no_time_count == 0;
  facts.elevations = !without_elevations;
  if (!write_section(file_kml, document_.path_opening(facts))) return false;
  report_.path_without_times = document_.record_writer().writes_track() && !document_.path_is_track();
  if (document_.path_is_track() || !document_.record_writer().writes_track())
    return write_aside(file_kml, aside_, 0) && write_aside(file_kml, coords_aside_, aside_.bytes);
  // A track was due, but not every record has a time: its positions are
  // the tuples of a LineString.
  aside_ = Aside();
  std::string tuples;
  return replay(coords_aside_, [&](std::string_view piece) {
    tuples.clear();
    KmlDocument::coords_as_tuples(piece, tuples);
    file_kml.write(tuples);
    return !file_kml.failed();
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
                            file_kml))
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
  if (kmz_.document)
    document_expected_ =
        kmz_.document_bytes + aside_.bytes + coords_aside_.bytes + held_text_.bytes + held_coords_.bytes;
  if (!trips_ && path_ && !finish_path(file_kml)) {
    if (report_.message.empty()) fail_output(file_kml.failure());
    return;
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
