#pragma once
// The road of one record into KML: its values read (record_reader.h), the
// filters applied, and the values handed to the writer of the document's
// form (kml_forms.h), as one point placemark or one step of the path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gridpin/kml_forms.h"
#include "gridpin/record_fields.h"
#include "gridpin/record_reader.h"
#include "gridpin/speed.h"
#include "gridpin/state.h"
#include "gridpin/track_point.h"

namespace gridpin {

/// Makes the text of one document's records from their split fields,
/// appending it to the chunk given to write_into. Holds references to the
/// header analysis, the settings and the selections, which must outlive it;
/// keeps no count of its own, so writers on several threads can work on
/// chunks of one document, each a copy of one writer (what it made of the
/// header is shared, not made again).
///
/// Selections::kml_form chooses the document: KML 2.0 as Google Earth has
/// always read it, or KML 2.2 with shared styles, the description fields as
/// data and, where the records have times, time stamps and a track. Both
/// forms take the same records through the same filters; only the text
/// they write differs. The document's frame and the order of its sections
/// are KmlDocument's (kml_document.h).
class KmlWriter {
 public:
  KmlWriter(const HeaderInfo& header, const Settings& settings, const Selections& selections);
  /// Where the writer appends from now on; it must outlive that use.
  void write_into(KmlChunk& chunk) {
    out_ = &chunk;
    kml20_.write_into(chunk);
    kml22_.write_into(chunk);
  }

  /// Why the last process_csv_point or process_csv_line wrote nothing.
  enum class LeftOut : std::uint8_t {
    none,
    precision,  // the precision filter
    not_of_interest,  // both mode: no point of interest
    no_position,  // its latitude or longitude cannot be written
  };

  /// One point placemark from a record with exactly header_item_count
  /// fields; false (nothing written) when the point-of-interest or the
  /// precision filter leaves it out, or it has no position (left_out()
  /// says which). A point without a readable elevation stands on the
  /// ground.
  bool process_csv_point(const RecordFields& csv);
  /// One step of the path from such a record: a coordinate tuple line, or
  /// on a track the record's <when> and <gx:coord> lines. False (nothing
  /// written) when the precision filter leaves it out or it has no
  /// position. A vertex without a readable elevation takes the last one
  /// read before it on the path (elevation_mark where the chunk has read
  /// none yet); on a track a record without a time has a position but no
  /// <when> line.
  bool process_csv_line(const RecordFields& csv);
  /// Around each chunk's records: the elevation a path's vertex may take
  /// from the one before is the chunk's own until the run joins it.
  /// end_chunk puts what the chunk read into `path`.
  void begin_chunk() { last_alt_known_ = false; }
  void end_chunk(KmlChunk& path);
  /// The path cut into trips (Selections::track): its records go through
  /// process_trip_line, and the run writes each trip once it is over.
  bool writes_trips() const { return trips_; }
  /// One step of a path cut into trips: the record's tuple line appended to
  /// the chunk's text (never put aside), and `p` filled in with what the
  /// track calculations read of it: position, elevation, time and the
  /// speed field. False (nothing written) when the precision filter
  /// leaves the record out or it has no position (left_out() says which).
  /// A record without a readable elevation has elevation_mark in its
  /// tuple's place of one, for the trip writer, which carries the path's
  /// last elevation, to fill in.
  bool process_trip_line(const RecordFields& csv, TrackPoint& p);
  /// process_csv_line puts its tuples aside in a small buffer, to be
  /// appended to their chunk many at a time: this appends what is put
  /// aside. The writer does so itself before it writes anything else to
  /// that chunk; whoever reads the chunk's text calls it first.
  void flush_tuples();

  /// After a process_csv_point or process_csv_line: why it wrote nothing,
  /// and what the record lacked (an elevation, with an elevation column; a
  /// time, in the KML 2.2 form with time fields).
  LeftOut left_out() const { return left_out_; }
  enum Note : std::uint8_t { no_elevation = 1, no_time = 2 };
  /// Note bits: 0 for nearly every record.
  std::uint8_t notes() const { return notes_; }
  /// For messages about that record (whose fields are `csv`).
  std::string position_fault_text(const RecordFields& csv) const { return values_.position_fault_text(csv, position_); }
  std::string elevation_text(const RecordFields& csv) const { return values_.elevation_text(csv); }
  std::string time_text(const RecordFields& csv) const { return values_.time_text(csv); }
  std::string time_fault_text(const RecordFields& csv) const { return values_.time_fault_text(csv); }

  /// The path is to be a KML 2.2 track: the records have time fields.
  bool writes_track() const { return track_; }
  bool has_elevation() const { return values_.has_elevation(); }

 private:
  bool takes_path_record(const RecordFields& csv);
  friend class KmlDocument;
  // A trip's folder and the runs of its path, in the document's form.
  void open_trip_folder(std::string_view name, std::string_view description) {
    form22_ ? kml22_.open_trip_folder(name, description) : kml20_.open_trip_folder(name, description);
  }
  void close_trip_folder() { form22_ ? kml22_.close_trip_folder() : kml20_.close_trip_folder(); }
  void open_run(const RunLook& look) { form22_ ? kml22_.open_run(look) : kml20_.open_run(look); }
  void close_run() { form22_ ? kml22_.close_run() : kml20_.close_run(); }
  // The frame, which the document writes in its order.
  void start_kml();
  void prepare_linestring(bool absolute);
  void prepare_track(std::string_view first, std::string_view last, bool absolute);
  void end_linestring(bool track);
  void end_kml();
  // The elevation a vertex without one takes: the last read in the chunk,
  // else elevation_mark. `stable`: `alt` stays valid until the chunk is
  // joined (a view of the chunk's own text).
  std::string_view carried_elevation() {
    if (!last_alt_known_) {
      out_->elevation_marks = true;
      return std::string_view(&elevation_mark, 1);
    }
    return last_alt_;
  }
  void keep_elevation(std::string_view alt, bool stable) {
    if (!last_alt_known_) out_->first_elevation.assign(alt);
    last_alt_known_ = true;
    if (stable) {
      last_alt_ = alt;
    } else {
      last_alt_copy_.assign(alt);
      last_alt_ = last_alt_copy_;
    }
  }

  // The text of the chunk written into, with any tuples put aside for it
  // appended first.
  std::string& text() {
    if (staged_size_ != 0 && staged_to_ == out_) flush_tuples();
    return out_->text;
  }

  RecordReader values_;
  std::shared_ptr<const FieldLabels> labels_;
  bool form22_ = false;
  bool trips_ = false;
  bool track_ = false;
  // Read for a path cut into trips.
  SpeedColumn speed_;
  bool decimal_comma_ = false;
  Kml20Writer kml20_;
  Kml22Writer kml22_;
  KmlChunk* out_ = nullptr;
  RecordReader::Position position_;
  LeftOut left_out_ = LeftOut::none;
  std::uint8_t notes_ = 0;
  // The last elevation read on the path in this chunk: a view of the
  // chunk's text, or of last_alt_copy_.
  std::string_view last_alt_;
  bool last_alt_known_ = false;
  std::string last_alt_copy_;
  // Path tuples put aside for `staged_to_` (flush_tuples).
  char staged_[4096];
  std::size_t staged_size_ = 0;
  KmlChunk* staged_to_ = nullptr;
};

}  // namespace gridpin
