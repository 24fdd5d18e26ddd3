#pragma once
// The two forms of document as text: KML 2.0 as Google Earth has always
// read it, and OGC KML 2.2 with shared styles, the description fields as
// data, time stamps and a track. Both lay out the values the record reader
// gives (record_reader.h); neither reads a record itself. The literal lines
// stand here as they stand in the file, leading spaces included; every line
// ends in CR LF.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/record_fields.h"
#include "gridpin/state.h"

namespace gridpin {

/// The namespace every KML 2.0 document declares.
inline constexpr std::string_view kml_namespace = "http://earth.google.com/kml/2.0";
/// The namespaces of a KML 2.2 document, the second only where a track is
/// written.
inline constexpr std::string_view kml22_namespace = "http://www.opengis.net/kml/2.2";
inline constexpr std::string_view gx_namespace = "http://www.google.com/kml/ext/2.2";

/// Stands in a path's text for the elevation of a vertex that has none,
/// where the chunk has read no elevation before it: the run puts the one
/// it carries along the path in its place (KmlDocument::fill_elevations).
/// No text a writer takes from a file holds this byte.
inline constexpr char elevation_mark = '\x01';

/// Text of the document as the writers make it: as it stands in the file,
/// line ends included, except for the numbers of unnamed points ("Point N",
/// N the points before it in the whole file), which only the run can know
/// once the points before are counted; number_at holds, in order, the
/// offset in `text` where each of them belongs and its number within the
/// chunk. A record left out for having no position takes its number all
/// the same, so that the names of the points after it stay as they were:
/// `numbers` counts what the chunk's records took.
///
/// A track (KML 2.2 with times) keeps its <when> lines in `text` and its
/// <gx:coord> lines in `coords`, since all the times come before all the
/// positions; first_time and last_time are the chunk's first and last time
/// stamps, which the path's time span needs.
///
/// A path's vertex without an elevation of its own takes the last one read
/// before it: first_elevation and last_elevation are the chunk's first and
/// last, and elevation_marks says that elevation_mark stands for the one
/// read before the chunk.
struct KmlChunk {
  struct NumberMark {
    std::size_t at;
    count_t number;
  };
  std::string text;
  std::vector<NumberMark> number_at;
  count_t numbers = 0;
  std::string coords;
  std::string first_time, last_time;
  std::string first_elevation, last_elevation;
  bool elevation_marks = false;
  void clear() {
    text.clear();
    number_at.clear();
    numbers = 0;
    coords.clear();
    first_time.clear();
    last_time.clear();
    first_elevation.clear();
    last_elevation.clear();
    elevation_marks = false;
  }
};

/// Hands the text of `chunk` to `write` (a callable taking a
/// std::string_view) piece by piece, with the numbers of its unnamed points
/// filled in, counted from `first`.
template <class Write>
void write_numbered(const KmlChunk& chunk, count_t first, Write&& write) {
  const std::string_view text = chunk.text;
  char number[24];
  std::size_t at = 0;
  for (const KmlChunk::NumberMark& mark : chunk.number_at) {
    write(text.substr(at, mark.at - at));
    const char* end = std::to_chars(number, number + sizeof number, first + mark.number).ptr;
    write(std::string_view(number, static_cast<std::size_t>(end - number)));
    at = mark.at;
  }
  write(text.substr(at));
}

/// What each field of the header needs written in a point's description,
/// made once per document and shared by every writer of it (a run's
/// threads), so that a wide header costs its memory once.
struct FieldLabels {
  FieldLabels(const HeaderInfo& header, const Selections& selections);
  std::vector<std::size_t> described;  // FIELDS selected, in order
  std::vector<std::string> lead_in;  // before each described value: "<br/>" if due, and "NAME = "
  std::string lead_out;  // after the last: "<br/>" if due
  std::size_t described_bytes = 0;  // the lead_in and lead_out pieces together
  std::vector<std::string> data_open;  // <Data name="NAME"><value> of each field (KML 2.2)
};

/// The description of one point, made as it is written: for each ticked
/// field of the record, its escaped name, " = " and its value without the
/// spaces around it, with "<br/>" after each but an entry for the record's
/// last field.
class Description {
 public:
  Description(const FieldLabels& labels, const RecordFields& fields) : labels_(labels), fields_(fields) {}
  /// No field is ticked.
  bool empty() const { return labels_.described.empty(); }
  void append_to(std::string& b) const;
  /// KML 2.2: each ticked field as a <Data> line of <ExtendedData>.
  void append_data_to(std::string& b) const;

 private:
  const FieldLabels& labels_;
  const RecordFields& fields_;
};

/// What both forms take from the selections and settings once per document.
struct DocumentStyle {
  DocumentStyle(const Settings& settings, const Selections& selections, bool icon_picked);
  /// ICON_URL, then ICON_FOLDER and "/", escaped: before an icon's name.
  std::string icon_prefix;
  /// Before the picked image's name: icon_prefix, or "files/" in a KMZ
  /// archive, where the image travels inside it.
  std::string picked_prefix;
  bool icon_picked;
  std::string line_color;  // escaped
  std::int16_t line_width;
  bool tessellate;
  OutputType type;
  /// The path's colours: KML 2.2 defines a shared style for each.
  ColourBy colour_by = ColourBy::none;
};

/// One run of a trip's path as both forms write it: a path placemark of
/// its own, named and described, in one colour.
struct RunLook {
  std::string_view name;
  /// Markup of the description (facts, a legend); empty for none.
  std::string_view description;
  /// A KML colour string; empty: the path's own colour.
  std::string_view colour;
  /// KML 2.2: the shared style's id ("colour-2"); empty: the path's.
  std::string_view style;
  /// KML 2.2: the trip's first and last time (UTC); empty for none.
  std::string_view begin, end;
  /// The run's vertices have elevations; else it lies on the ground.
  bool absolute = false;
};

/// The KML 2.0 document.
class Kml20Writer {
 public:
  explicit Kml20Writer(const DocumentStyle& style) : style_(style) {}
  /// Where the writer appends; it must outlive that use.
  void write_into(KmlChunk& chunk) { out_ = &chunk; }

  void start_kml();
  /// One placemark; `alt` is nullptr when there is no elevation column.
  /// Inline: it is the road of every point.
  void add_placenmark(const Description& des, std::string_view nam, std::string_view lat, std::string_view lon,
                      const std::string_view* alt, std::string_view ico) {
    // The description goes straight into the document: it is most of a
    // placemark, and a copy of it on the way would cost as much again.
    std::string& b = out_->text;
    b += std::string_view("  <Placemark>\r\n    <description>");
    des.append_to(b);
    add_placemark_after_description(nam, lat, lon, alt, ico);
  }
  /// After add_placenmark: where in the chunk's text its name ends.
  std::size_t name_end() const { return name_end_; }
  /// The path's opening, up to its coordinate list; its tuples are one
  /// line each ("LON,LAT,ALT").
  /// `absolute`: the path has elevations; else it lies on the ground.
  void prepare_linestring(bool absolute);
  void end_linestring();
  void end_kml();
  /// A trip as a folder of its own (its points, then its path), named and
  /// described.
  void open_trip_folder(std::string_view name, std::string_view description);
  void close_trip_folder();
  /// One run of a trip's path, up to its coordinate list, whose tuples are
  /// those of the path; close_run ends it.
  void open_run(const RunLook& look);
  void close_run() { end_linestring(); }

 private:
  void add_placemark_after_description(std::string_view nam, std::string_view lat, std::string_view lon,
                                       const std::string_view* alt, std::string_view ico);

  DocumentStyle style_;
  KmlChunk* out_ = nullptr;
  std::size_t name_end_ = 0;
};

/// The KML 2.2 document, in the order the OGC schema wants: shared styles
/// once at the top, and in each placemark name, description, time, style,
/// data, geometry.
class Kml22Writer {
 public:
  /// `document_name`: the input's shown name; `picked_name` the picked
  /// image's (both escaped); `track`: the path is a gx:Track.
  Kml22Writer(const DocumentStyle& style, std::string document_name, std::string picked_name, bool track)
      : style_(style), document_name_(std::move(document_name)), picked_name_(std::move(picked_name)), track_(track) {}
  void write_into(KmlChunk& chunk) { out_ = &chunk; }

  void start_kml();
  /// One placemark; `when` is its UTC time, empty when it has none.
  void add_placenmark(const Description& des, std::string_view nam, std::string_view lat, std::string_view lon,
                      const std::string_view* alt, std::string_view ico, std::string_view when);
  std::size_t name_end() const { return name_end_; }
  /// The LineString path's opening; its tuples are those of KML 2.0.
  void prepare_linestring(bool absolute);
  /// The track's opening: it needs the first and last time of the whole
  /// file (empty when no record had one), so it is written once they are
  /// known, before the chunks' <when> lines and then their <gx:coord> lines.
  void prepare_track(std::string_view first, std::string_view last, bool absolute);
  /// A track's positions as the tuples of a LineString, for a path whose
  /// records do not all have a time: each whole <gx:coord> line of `coords`
  /// appended to `out` as "LON,LAT,ALT".
  static void coords_as_tuples(std::string_view coords, std::string& out);
  /// One record of a track: its <when> line into the chunk's text, its
  /// <gx:coord> line ("LON LAT ALT", the signs given apart) into its
  /// coords; `alt` nullptr when there is no elevation column. A record
  /// without a time (`when` empty) has no <when> line: its position is
  /// kept for a path that cannot be a track.
  void add_track_record(std::string_view when, bool lon_minus, std::string_view lon, bool lat_minus,
                        std::string_view lat, const std::string_view* alt);
  /// Closes the path as opened: a track, or a LineString.
  void end_linestring(bool track);
  void end_kml();
  void open_trip_folder(std::string_view name, std::string_view description);
  void close_trip_folder();
  void open_run(const RunLook& look);
  void close_run();

 private:
  DocumentStyle style_;
  std::string document_name_;
  std::string picked_name_;
  bool track_;
  KmlChunk* out_ = nullptr;
  std::size_t name_end_ = 0;
};

}  // namespace gridpin
