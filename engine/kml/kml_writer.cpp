#include "gridpin/kml_writer.h"

#include "gridpin/clean_text.h"
#include "gridpin/paths.h"
#include "gridpin/track_time.h"
#include "gridpin/xml_text.h"
#include "kml_pieces.h"

namespace gridpin {

using namespace std::string_view_literals;
using kml_pieces::put_short;

namespace {

// The document's <name>: the input's file name, as it is shown, split off
// by the rule its output's name follows.
std::string document_name(std::string_view path) {
  std::string name, escaped;
  clean_text(name_part(path), name);
  append_xml_escaped(escaped, name);
  return escaped;
}

DocumentStyle style_of(const RecordReader& values, const Settings& settings, const Selections& sel) {
  return DocumentStyle(settings, sel, values.icon_picked());
}

}  // namespace

KmlWriter::KmlWriter(const HeaderInfo& header, const Settings& settings, const Selections& selections)
    : values_(header, settings, selections),
      labels_(std::make_shared<const FieldLabels>(header, selections)),
      form22_(selections.kml_form == KmlForm::kml22),
      trips_(selections.track.any() && selections.type != OutputType::points),
      // A path cut into trips is written as line strings, a trip's time as
      // its span: a track's times would have to come before all its
      // positions run by run.
      track_(form22_ && values_.has_times() && selections.type != OutputType::points && !trips_),
      speed_(find_speed_column(header.header)),
      decimal_comma_(header.separator != ','),
      kml20_(style_of(values_, settings, selections)),
      kml22_(style_of(values_, settings, selections), form22_ ? document_name(selections.Text1) : std::string(),
             std::string(values_.picked_name()), track_) {}

void KmlWriter::start_kml() { form22_ ? kml22_.start_kml() : kml20_.start_kml(); }

void KmlWriter::end_kml() { form22_ ? kml22_.end_kml() : kml20_.end_kml(); }

void KmlWriter::prepare_linestring(bool absolute) {
  form22_ ? kml22_.prepare_linestring(absolute) : kml20_.prepare_linestring(absolute);
}

void KmlWriter::prepare_track(std::string_view first, std::string_view last, bool absolute) {
  kml22_.prepare_track(first, last, absolute);
}

void KmlWriter::end_linestring(bool track) { form22_ ? kml22_.end_linestring(track) : kml20_.end_linestring(); }

void KmlWriter::end_chunk(KmlChunk& path) {
  flush_tuples();
  if (last_alt_known_) path.last_elevation.assign(last_alt_);
}

bool KmlWriter::process_csv_point(const RecordFields& csv) {
  notes_ = 0;
  // Both filters only leave a record out. The text test goes first: in both
  // mode it leaves out nearly every record before any number is read.
  if (!values_.point_of_interest(csv)) {
    left_out_ = LeftOut::not_of_interest;
    return false;
  }
  if (values_.precision_rejects(csv)) {
    left_out_ = LeftOut::precision;
    return false;
  }
  if (!values_.position(csv, false, position_)) {
    // Its number stays taken, so that the points after it keep their names.
    left_out_ = LeftOut::no_position;
    ++out_->numbers;
    return false;
  }
  left_out_ = LeftOut::none;

  // The number of an unnamed point is left to the run, which knows the
  // points before.
  const std::string_view nam = values_.named() ? values_.name(csv) : "Point "sv;
  const std::string_view ico = values_.icon(csv);
  std::string_view alt;
  const RecordReader::Elevation elevation = values_.elevation(csv, alt);
  if (elevation == RecordReader::Elevation::unreadable) notes_ = no_elevation;
  const bool read = elevation == RecordReader::Elevation::read || elevation == RecordReader::Elevation::mended;
  const std::string_view* has_alt = read ? &alt : nullptr;
  const Description des(*labels_, csv);
  text();
  std::size_t name_end;
  if (form22_) {
    const std::string_view when = values_.time(csv);
    if (when.empty() && values_.has_times()) notes_ |= no_time;
    kml22_.add_placenmark(des, nam, position_.lat, position_.lon, has_alt, ico, when);
    name_end = kml22_.name_end();
  } else {
    kml20_.add_placenmark(des, nam, position_.lat, position_.lon, has_alt, ico);
    name_end = kml20_.name_end();
  }
  if (!values_.named()) out_->number_at.push_back({name_end, out_->numbers});
  ++out_->numbers;
  return true;
}

// A path's record, whichever writer takes it: the precision filter, then a
// position that can be read, or it is left out and says why.
inline bool KmlWriter::takes_path_record(const RecordFields& csv) {
  notes_ = 0;
  if (values_.precision_rejects(csv)) {
    left_out_ = LeftOut::precision;
    return false;
  }
  if (!values_.position(csv, true, position_)) {
    left_out_ = LeftOut::no_position;
    return false;
  }
  left_out_ = LeftOut::none;
  return true;
}

bool KmlWriter::process_csv_line(const RecordFields& csv) {
  if (!takes_path_record(csv)) return false;
  std::string_view alt_view, alt;
  switch (values_.elevation(csv, alt_view)) {
    case RecordReader::Elevation::none: alt = "0"sv; break;
    case RecordReader::Elevation::read:
      alt = alt_view;
      keep_elevation(alt, csv.in_place());
      break;
    case RecordReader::Elevation::mended:
      alt = alt_view;
      keep_elevation(alt, false);
      break;
    case RecordReader::Elevation::unreadable:
      notes_ = no_elevation;
      alt = carried_elevation();
      break;
  }
  const RecordReader::Position& p = position_;
  if (track_) {
    const std::string_view when = values_.time(csv);
    if (when.empty()) notes_ |= no_time;
    text();
    kml22_.add_track_record(when, p.lon_minus, p.lon, p.lat_minus, p.lat, values_.has_elevation() ? &alt : nullptr);
    return true;
  }
  // A tuple is a few dozen bytes in eight pieces: put together with inline
  // moves in the writer's own buffer, it goes into the chunk with a few
  // hundred others in one append.
  constexpr std::size_t room = 96;
  if (p.lon.size() + p.lat.size() + alt.size() + 6 <= room) {
    if (staged_size_ != 0 && staged_to_ != out_) flush_tuples();
    if (staged_size_ + room > sizeof staged_) flush_tuples();
    staged_to_ = out_;
    char* s = staged_ + staged_size_;
    *s = '-';
    s += p.lon_minus;
    s = put_short(s, p.lon);
    *s++ = ',';
    *s = '-';
    s += p.lat_minus;
    s = put_short(s, p.lat);
    *s++ = ',';
    s = put_short(s, alt);
    *s++ = '\r';
    *s++ = '\n';
    staged_size_ = static_cast<std::size_t>(s - staged_);
    return true;
  }
  std::string& b = text();
  if (p.lon_minus) b += '-';
  b += p.lon;
  b += ',';
  if (p.lat_minus) b += '-';
  b += p.lat;
  b += ',';
  b += alt;
  b += "\r\n"sv;
  return true;
}

bool KmlWriter::process_trip_line(const RecordFields& csv, TrackPoint& p) {
  if (!takes_path_record(csv)) return false;
  p = TrackPoint();
  std::string_view alt_view, alt;
  switch (values_.elevation(csv, alt_view)) {
    case RecordReader::Elevation::none: alt = "0"sv; break;
    case RecordReader::Elevation::read:
    case RecordReader::Elevation::mended:
      alt = alt_view;
      p.elevation = parse_number(alt_view).value_or(no_value);
      break;
    case RecordReader::Elevation::unreadable:
      // The trip writer reads the path in order: it puts the elevation
      // before in the mark's place.
      notes_ = no_elevation;
      alt = std::string_view(&elevation_mark, 1);
      break;
  }
  const RecordReader::Position& r = position_;
  std::string& b = text();
  if (r.lon_minus) b += '-';
  b += r.lon;
  b += ',';
  if (r.lat_minus) b += '-';
  b += r.lat;
  b += ',';
  b += alt;
  b += "\r\n"sv;

  const std::optional<double> lat = parse_number(r.lat), lon = parse_number(r.lon);
  p.positioned = lat && lon;
  if (p.positioned) {
    p.lat = r.lat_minus ? -*lat : *lat;
    p.lon = r.lon_minus ? -*lon : *lon;
  }
  if (const std::string_view when = values_.time(csv); !when.empty()) {
    // The UTC text names its zone: no setting moves it again.
    CivilTime t;
    if (read_date_time(when, DateOrder::year_first, t)) p.time = utc_seconds(t, 0);
  } else if (values_.has_times()) {
    notes_ |= no_time;
  }
  if (speed_.position != no_position && static_cast<std::size_t>(speed_.position) < csv.size())
    p.speed = read_speed(csv[static_cast<std::size_t>(speed_.position)], speed_.unit, decimal_comma_);
  return true;
}

void KmlWriter::flush_tuples() {
  if (staged_size_ == 0) return;
  staged_to_->text.append(staged_, staged_size_);
  staged_size_ = 0;
}

}  // namespace gridpin
