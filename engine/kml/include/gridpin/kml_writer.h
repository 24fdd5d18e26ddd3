#pragma once
// The road of one record into KML: its values read (record_reader.h), the
// filters applied, and the values handed to the writer of the document's
// form (kml_forms.h), as one point placemark or one step of the path.

#include <cstddef>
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

  /// One point placemark from a record with exactly header_item_count
  /// fields; false (nothing written) when the point-of-interest or the
  /// precision filter leaves it out.
  bool process_csv_point(const RecordFields& csv);
  /// One step of the path from such a record: a coordinate tuple line, or
  /// on a track the record's <when> and <gx:coord> lines. False (nothing
  /// written) when the precision filter leaves it out, and on a track also
  /// when the record has no time, which has no place there.
  bool process_csv_line(const RecordFields& csv);
  /// The path cut into trips (Selections::track): its records go through
  /// process_trip_line, and the run writes each trip once it is over.
  bool writes_trips() const { return trips_; }
  /// One step of a path cut into trips: the record's tuple line appended to
  /// the chunk's text (never put aside), and `p` filled in with what the
  /// track calculations read of it: position, elevation, time and the
  /// speed field. False (nothing written) when the precision filter
  /// leaves the record out.
  bool process_trip_line(const RecordFields& csv, TrackPoint& p);
  /// process_csv_line puts its tuples aside in a small buffer, to be
  /// appended to their chunk many at a time: this appends what is put
  /// aside. The writer does so itself before it writes anything else to
  /// that chunk; whoever reads the chunk's text calls it first.
  void flush_tuples();

  /// After a process_csv_point or process_csv_line that wrote: whether the
  /// record's latitude or longitude is still not a number after every
  /// reading (written as the file has it).
  bool coordinate_not_a_number() const { return not_a_number_; }
  /// The path is a KML 2.2 track.
  bool writes_track() const { return track_; }

 private:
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
  void prepare_linestring();
  void prepare_track(std::string_view first, std::string_view last);
  void end_linestring();
  void end_kml();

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
  bool not_a_number_ = false;
  // Path tuples put aside for `staged_to_` (flush_tuples).
  char staged_[4096];
  std::size_t staged_size_ = 0;
  KmlChunk* staged_to_ = nullptr;
};

}  // namespace gridpin
