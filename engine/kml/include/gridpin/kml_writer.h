#pragma once
// The KML text: the document frame, one placemark per point, the path.
// Each block is built whole and written with one writeline; the literal
// lines stand here as they stand in the file, leading spaces included.

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/coordinate.h"
#include "gridpin/number.h"
#include "gridpin/record_fields.h"
#include "gridpin/state.h"
#include "gridpin/time_stamp.h"

namespace gridpin {

/// The namespace every KML 2.0 document declares.
inline constexpr std::string_view kml_namespace = "http://earth.google.com/kml/2.0";
/// The namespaces of a KML 2.2 document, the second only where a track is
/// written.
inline constexpr std::string_view kml22_namespace = "http://www.opengis.net/kml/2.2";
inline constexpr std::string_view gx_namespace = "http://www.google.com/kml/ext/2.2";

/// Text of the document as the writers make it: as it stands in the file,
/// line ends included, except for the numbers of unnamed points ("Point N",
/// N the points before it in the whole file), which only the run can know
/// once the points before are counted; number_at holds, in order, the
/// offset in `text` where each of them belongs.
///
/// A track (KML 2.2 with times) keeps its <when> lines in `text` and its
/// <gx:coord> lines in `coords`, since all the times come before all the
/// positions; first_time and last_time are the chunk's first and last time
/// stamps, which the path's time span needs.
struct KmlChunk {
  std::string text;
  std::vector<std::size_t> number_at;
  std::string coords;
  std::string first_time, last_time;
  void clear() {
    text.clear();
    number_at.clear();
    coords.clear();
    first_time.clear();
    last_time.clear();
  }
};

/// Hands the text of `chunk` to `write` (a callable taking a
/// std::string_view) piece by piece, with the numbers of its unnamed points
/// filled in: `first` for the first of them, then one more for each.
template <class Write>
void write_numbered(const KmlChunk& chunk, count_t first, Write&& write) {
  const std::string_view text = chunk.text;
  char number[24];
  std::size_t at = 0;
  for (std::size_t i = 0; i < chunk.number_at.size(); ++i) {
    write(text.substr(at, chunk.number_at[i] - at));
    const char* end = std::to_chars(number, number + sizeof number, first + static_cast<count_t>(i)).ptr;
    write(std::string_view(number, static_cast<std::size_t>(end - number)));
    at = chunk.number_at[i];
  }
  write(text.substr(at));
}

/// Makes the text of one document from normalised records, appending it to
/// the chunk given to write_into. Holds references to the header analysis,
/// the settings and the selections, which must outlive it; keeps no count
/// of its own, so writers on several threads can work on chunks of one
/// document. Selections that name no field of the header (out of range)
/// count as none.
///
/// Selections::kml_form chooses the document: KML 2.0 as Google Earth has
/// always read it, or KML 2.2 with shared styles, the description fields as
/// data and, where the records have times, time stamps and a track. Both
/// forms take the same records through the same filters; only the text
/// they write differs.
class KmlWriter {
 public:
  KmlWriter(const HeaderInfo& header, const Settings& settings, const Selections& selections);
  /// Where the writer appends from now on; it must outlive that use.
  void write_into(KmlChunk& chunk) { out_ = &chunk; }
  /// process_line_fields puts its tuples aside in a small buffer, to be
  /// appended to their chunk many at a time: this appends what is put
  /// aside. The writer does so itself before it writes anything else to
  /// that chunk; whoever reads the chunk's text calls it first.
  void flush_tuples();

  void start_kml();
  void end_kml();

  /// One point placemark from a record with exactly header_item_count
  /// fields; false (nothing written) when the HDOP or the point-of-interest
  /// filter leaves it out.
  bool process_csv_point(std::string_view csv);
  /// Writes one placemark; `alt` is nullptr when there is no elevation.
  void add_placenmark(std::string_view des, std::string_view nam, std::string_view lat, std::string_view lon,
                      const std::string_view* alt, std::string_view ico);

  /// The fields of the record for the two calls below, which a run fills
  /// once (fix_and_split) for both writers of a record: the views must stay
  /// valid until those calls return.
  RecordFields& fields() { return fields_; }
  /// Says that 16 bytes can be read from the start of every field now in
  /// fields() (RecordSplitter::readable_ahead): short values are then
  /// looked at in one vector step.
  void fields_readable_ahead(bool yes) { ahead_ = yes; }
  /// process_csv_point and process_csv_line on the record already in fields().
  bool process_point_fields();
  bool process_line_fields();

  void prepare_linestring();
  /// One coordinate tuple line; false when the HDOP filter leaves it out.
  /// On a track: the record's <when> and <gx:coord> lines; false also when
  /// the record has no time, which has no place on a track.
  bool process_csv_line(std::string_view csv);
  void end_linestring();

  /// True when the path is a KML 2.2 track. Its opening needs the first and
  /// last time of the whole file, so it is written last, by prepare_track,
  /// before the chunks' <when> lines and then their <gx:coord> lines;
  /// end_linestring closes it. first and last are empty when no record had
  /// a time.
  bool writes_track() const { return track_; }
  void prepare_track(std::string_view first, std::string_view last);

  /// After a process_csv_point or process_csv_line that wrote: whether the
  /// record's latitude or longitude is still not a number after every
  /// reading (written as the file has it).
  bool coordinate_not_a_number() const { return not_a_number_; }

 private:
  void split(std::string_view csv);
  bool hdop_rejects() const;
  bool hdop_read_rejects(std::string_view field) const;
  void append_description(std::string& b) const;
  void add_placemark_after_description(std::string_view nam, std::string_view lat, std::string_view lon,
                                       const std::string_view* alt, std::string_view ico);
  bool is_point_of_interest(std::string_view field);
  void coordinates(bool signs_apart = false);
  bool coordinate(std::string_view& coord, bool& minus, std::string& store, char* digits, std::string_view field,
                  Axis axis, position_t dir, bool sign_apart);
  bool signed_coordinate(std::string_view& coord, std::string& store, char* digits, std::string_view field, Axis axis,
                         position_t dir, int column);
  bool mend_coordinate(std::string& coord, std::string_view field, Axis axis, position_t dir, int column);
  bool elevation(std::string_view& elevation);
  std::string_view mended_elevation(std::string_view field);
  void start_kml22();
  void add_placemark22(std::string_view des, std::string_view nam, std::string_view lat, std::string_view lon,
                       const std::string_view* alt, std::string_view ico, std::string_view when);
  void prepare_linestring22();
  bool process_track_record();
  std::size_t time_of_record();

  const HeaderInfo& header_;
  const Settings& settings_;
  const Selections& sel_;
  KmlChunk* out_ = nullptr;

  // Resolved once per document: -1 where a column is absent or out of range.
  position_t lat_ = no_position, lon_ = no_position, elev_ = no_position;
  position_t name_ = no_position, icon_ = no_position;
  position_t hdop_ = no_position, rcr_ = no_position;
  position_t lat_dir_ = no_position, lon_dir_ = no_position;
  // Fields separated by other than ",": a "," in a number is its point.
  bool decimal_comma_ = false;
  // The elevation field's name says feet: every value is in feet.
  bool feet_ = false;
  bool not_a_number_ = false;
  // What each field of the header needs written: made once per document
  // and shared by every copy of the writer (a run's workers), so that a
  // wide header costs its memory once, not once per thread.
  struct FieldLabels {
    std::vector<std::size_t> described;  // FIELDS selected, in order
    std::vector<std::string> escaped;  // "NAME = " for the descriptions
    std::vector<std::string> lead_in;  // before each described value: "<br/>" if due, and its label
    std::string lead_out;  // after the last: "<br/>" if due
    std::size_t described_bytes = 0;  // the lead_in and lead_out pieces together
    std::vector<std::string> data_open;  // <Data name="NAME"><value> of each field (2.2)
  };
  std::shared_ptr<const FieldLabels> labels_;
  std::string icon_prefix_;  // ico_url, ico_folder + "/"
  std::string picked_prefix_;  // icon_prefix_, or files/ in a KMZ
  std::string paddle_escaped_;
  bool form22_ = false;
  bool track_ = false;
  TimeColumns times_;
  std::string document_name_;

  // Reused from record to record.
  std::string record_;
  std::vector<std::string_view> views_;
  RecordFields fields_;
  std::string unescaped_;
  std::string des_, lat_text_, lon_text_, alt_text_;
  // The record's coordinates and elevation as written: a field itself
  // where no rule changes it, else the digits or the text above.
  std::string_view lat_view_, lon_view_, alt_view_;
  // With coordinates(true), a "-" that goes before lat_view_ / lon_view_
  // when written: the field's digits then need no copy.
  bool lat_minus_ = false, lon_minus_ = false;
  char lat_digits_[max_signed_decimal], lon_digits_[max_signed_decimal];
  bool ahead_ = false;
  // Path tuples put aside for `staged_to_` (flush_tuples).
  char staged_[4096];
  std::size_t staged_size_ = 0;
  KmlChunk* staged_to_ = nullptr;
  // The text of the chunk written into, with any tuples put aside for it
  // appended first.
  std::string& text() {
    if (staged_size_ != 0 && staged_to_ == out_) flush_tuples();
    return out_->text;
  }
  std::size_t name_end_ = 0;  // in out_->text, after the last placemark's name
  char when_[max_utc_text];
};

}  // namespace gridpin
